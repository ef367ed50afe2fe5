"""The build backend of korvelin's Python module (PEP 517).

It compiles the C library's own sources, as the top-level CMakeLists.txt
lists them, with the extension module into korvelin/_korvelin.abi3.so, on
the limited API of Python 3.11, and packs that with the package's Python
files into one cp311-abi3 wheel. setuptools compiles and links (its
compiler classes take CC, CXX, CFLAGS and LDFLAGS as usual); the wheel, its
metadata and the sdist are written here, so that a build needs setuptools
alone, offline.

Where the library is: the checkout around this folder (python/ beside src/,
include/ and cmake/), which is where pip builds a local folder; or the copy
under library/ that build_sdist puts into an sdist. Every file a build makes
goes to a temporary folder: the source tree is never written.

What must hold: the library is compiled as its CMake build compiles it
(C++20, the core without exceptions, the version from the project() line,
korvelin_version.h configured from its template), and the module exports
PyInit__korvelin alone, so that its copy of the library never meets
another one loaded into the same process.
"""

from __future__ import annotations

import base64
import concurrent.futures
import hashlib
import io
import os
import re
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent
# Under src/, so that an interpreter started in this folder does not import
# the package without its compiled module.
PACKAGE = PROJECT / "src" / "korvelin"
PACKAGE_FILES = ("__init__.py", "_korvelin.pyi", "py.typed")
MODULE_SOURCE = PACKAGE / "_korvelin.c"
# The stable ABI of this version on: the module defines Py_LIMITED_API to match.
ABI_TAG = "cp311-abi3"
# Fixed, so that the same sources give the same archive.
ARCHIVE_TIME = (1980, 1, 1, 0, 0, 0)
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]


class Library:
    """The C library's sources and version, read from its CMakeLists.txt."""

    def __init__(self, root: Path) -> None:
        self.root = root
        text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
        version = re.search(r"^project\(korvelin VERSION (\d+\.\d+\.\d+)\b", text, re.MULTILINE)
        if version is None:
            raise RuntimeError(f"{root / 'CMakeLists.txt'}: no project(korvelin VERSION x.y.z) line")
        self.version = version.group(1)
        self.core = self._sources(text, "KORVELIN_CORE_SOURCES")
        self.interface = self._sources(text, "KORVELIN_INTERFACE_SOURCES")

    def _sources(self, text: str, variable: str) -> list[Path]:
        listed = re.search(rf"^set\({variable}\s([^)]*)\)", text, re.MULTILINE)
        if listed is None:
            raise RuntimeError(f"{self.root / 'CMakeLists.txt'}: no set({variable} ...)")
        names = re.sub(r"#[^\n]*", "", listed.group(1)).split()
        paths = [self.root / name for name in names]
        missing = [str(p) for p in paths if not name_is_source(p)]
        if not paths or missing:
            raise RuntimeError(f"{variable} in {self.root / 'CMakeLists.txt'} names no source, or missing ones: {missing}")
        return paths

    def version_header(self) -> str:
        major, minor, patch = self.version.split(".")
        template = (self.root / "cmake" / "korvelin_version.h.in").read_text(encoding="utf-8")
        values = {"PROJECT_VERSION_MAJOR": major, "PROJECT_VERSION_MINOR": minor, "PROJECT_VERSION_PATCH": patch}
        return re.sub(r"@(\w+)@", lambda m: values[m.group(1)], template)

    # What an sdist carries of the checkout, under library/.
    def sdist_files(self) -> list[Path]:
        files = [self.root / "CMakeLists.txt", self.root / "LICENSE", self.root / "cmake" / "korvelin_version.h.in"]
        for folder in ("src", "include"):
            files += sorted(p for p in (self.root / folder).rglob("*") if p.is_file())
        return files


def name_is_source(path: Path) -> bool:
    return path.suffix == ".cpp" and path.is_file()


def find_library() -> Library:
    for root in (PROJECT.parent, PROJECT / "library"):
        if (root / "src" / "packer" / "engine.cpp").is_file() and (root / "CMakeLists.txt").is_file():
            return Library(root)
    raise RuntimeError(
        f"the library's sources are neither around {PROJECT} (a checkout's python/ folder) nor in "
        f"{PROJECT / 'library'} (an sdist): build from the checkout, `pip install ./python`"
    )


def project_table() -> dict[str, object]:
    with open(PROJECT / "pyproject.toml", "rb") as f:
        table: dict[str, object] = tomllib.load(f)["project"]
    return table


def metadata(library: Library) -> str:
    project = project_table()
    license_text = project["license"]
    assert isinstance(license_text, dict)
    readme = (PROJECT / str(project["readme"])).read_text(encoding="utf-8")
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {project['name']}\n"
        f"Version: {library.version}\n"
        f"Summary: {project['description']}\n"
        f"License: {license_text['text']}\n"
        f"Requires-Python: {project['requires-python']}\n"
        "Description-Content-Type: text/markdown\n"
        f"\n{readme}"
    )


def dist_info_name(library: Library) -> str:
    return f"korvelin-{library.version}.dist-info"


def wheel_tag() -> str:
    if sys.implementation.name != "cpython" or sys.version_info < (3, 11):
        raise RuntimeError("the module is built for CPython 3.11 or later")
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{ABI_TAG}-{platform}"


def build_jobs() -> int:
    # The project's one setting for how many compilers run at once.
    named = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "")
    return int(named) if named.isdigit() and int(named) > 0 else os.cpu_count() or 1


def compile_module(library: Library, temp: Path) -> Path:
    """Compiles and links the module under temp; returns the .so file's path."""
    from setuptools import Distribution, Extension
    from setuptools.command.build_ext import build_ext

    generated = temp / "include"
    (generated / "korvelin").mkdir(parents=True)
    (generated / "korvelin" / "korvelin_version.h").write_text(library.version_header(), encoding="utf-8")
    exports = temp / "exports.map"
    exports.write_text("{ global: PyInit__korvelin; local: *; };\n", encoding="utf-8")

    headers = [str(library.root / "include"), str(generated)]
    cxx = ["-std=c++20", "-O3", "-fvisibility=hidden", *WARNINGS]
    # (sources, flags, macros, include folders), compiled as CMake compiles them.
    groups = [
        (library.core, [*cxx, "-fno-exceptions"], [], [*headers, str(library.root / "src")]),
        (library.interface, cxx, [], [*headers, str(library.root / "src")]),
        # Without -Wpedantic: the limited API's type slots are void pointers to functions.
        ([MODULE_SOURCE], ["-std=c11", "-fvisibility=hidden", "-Wall", "-Wextra"], [], headers),
    ]
    version_macro = ("KORVELIN_VERSION", f'"{library.version}"')

    class BuildModule(build_ext):  # type: ignore[misc]
        def build_extension(self, ext: Extension) -> None:
            jobs = []
            for sources, flags, macros, include_dirs in groups:
                for source in sources:
                    jobs.append(([str(source)], flags, [*macros, version_macro], include_dirs))

            def compile_one(job: tuple[list[str], list[str], list[tuple[str, str]], list[str]]) -> list[str]:
                sources, flags, macros, include_dirs = job
                objects: list[str] = self.compiler.compile(
                    sources, output_dir=self.build_temp, macros=macros, include_dirs=include_dirs, extra_postargs=flags
                )
                return objects

            with concurrent.futures.ThreadPoolExecutor(build_jobs()) as pool:
                objects = [o for done in pool.map(compile_one, jobs) for o in done]
            self.compiler.link_shared_object(
                objects,
                self.get_ext_fullpath(ext.name),
                extra_postargs=[f"-Wl,--version-script={exports}"],
                build_temp=self.build_temp,
                target_lang="c++",
            )

    module = Extension("korvelin._korvelin", sources=[str(MODULE_SOURCE)], py_limited_api=True)
    dist = Distribution({"name": "korvelin", "ext_modules": [module], "cmdclass": {"build_ext": BuildModule}})
    command = dist.get_command_obj("build_ext")
    command.build_lib = str(temp / "lib")
    command.build_temp = str(temp / "objects")
    dist.run_command("build_ext")
    built = list((temp / "lib" / "korvelin").glob("_korvelin*.so"))
    if len(built) != 1 or not built[0].name.endswith(".abi3.so"):
        raise RuntimeError(f"expected one _korvelin.abi3.so, the build made {built}")
    return built[0]


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def add_file(archive: zipfile.ZipFile, name: str, data: bytes, mode: int = 0o644) -> None:
    info = zipfile.ZipInfo(name, ARCHIVE_TIME)
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def write_dist_info(directory: Path, library: Library, tag: str) -> dict[str, bytes]:
    info = dist_info_name(library)
    files = {
        f"{info}/METADATA": metadata(library).encode(),
        f"{info}/WHEEL": (
            f"Wheel-Version: 1.0\nGenerator: korvelin_backend\nRoot-Is-Purelib: false\nTag: {tag}\n"
        ).encode(),
        f"{info}/LICENSE": (library.root / "LICENSE").read_bytes(),
    }
    for name, data in files.items():
        (directory / name).parent.mkdir(parents=True, exist_ok=True)
        (directory / name).write_bytes(data)
    return files


# --- The hooks ---------------------------------------------------------------


def get_requires_for_build_wheel(config_settings: dict[str, object] | None = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: dict[str, object] | None = None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(
    metadata_directory: str, config_settings: dict[str, object] | None = None
) -> str:
    library = find_library()
    write_dist_info(Path(metadata_directory), library, wheel_tag())
    return dist_info_name(library)


def build_wheel(
    wheel_directory: str, config_settings: dict[str, object] | None = None, metadata_directory: str | None = None
) -> str:
    library = find_library()
    tag = wheel_tag()
    with tempfile.TemporaryDirectory(prefix="korvelin-build-") as scratch:
        temp = Path(scratch)
        module = compile_module(library, temp)
        files = {f"korvelin/{name}": (PACKAGE / name).read_bytes() for name in PACKAGE_FILES}
        files[f"korvelin/{module.name}"] = module.read_bytes()
        files.update(write_dist_info(temp / "dist-info", library, tag))
        wheel_name = f"korvelin-{library.version}-{tag}.whl"
        record_name = f"{dist_info_name(library)}/RECORD"
        with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w") as archive:
            record = ""
            for name, data in files.items():
                add_file(archive, name, data, 0o755 if name.endswith(".so") else 0o644)
                record += record_line(name, data)
            add_file(archive, record_name, (record + f"{record_name},,\n").encode())
    return wheel_name


def build_sdist(sdist_directory: str, config_settings: dict[str, object] | None = None) -> str:
    library = find_library()
    base = f"korvelin-{library.version}"
    name = f"{base}.tar.gz"
    own = [PROJECT / "pyproject.toml", PROJECT / "README.md", MODULE_SOURCE, Path(__file__).resolve()]
    own += [PACKAGE / f for f in PACKAGE_FILES]

    def add(archive: tarfile.TarFile, path: str, data: bytes) -> None:
        info = tarfile.TarInfo(f"{base}/{path}")
        info.size, info.mode, info.mtime = len(data), 0o644, 0
        archive.addfile(info, io.BytesIO(data))

    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in own:
            add(archive, path.relative_to(PROJECT).as_posix(), path.read_bytes())
        for path in library.sdist_files():
            add(archive, "library/" + path.relative_to(library.root).as_posix(), path.read_bytes())
        add(archive, "PKG-INFO", metadata(library).encode())
    return name
