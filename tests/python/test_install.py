"""What a user installs: the one abi3 wheel that `pip wheel` makes of python/,
with what it holds and the hashes its RECORD gives, also from an sdist away
from the checkout; and the installed module's types, which mypy --strict
accepts in a consumer and holds it to."""

from __future__ import annotations

import base64
import hashlib
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

import korvelin
import pytest
from support import ROOT

CONSUMER = Path(__file__).resolve().parent / "consumer" / "typed_consumer.py"


def test_pip_wheel_makes_one_abi3_wheel(tmp_path: Path) -> None:
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-index", "--no-build-isolation", "-q", "-w", tmp_path, ROOT / "python"],
        check=True,
    )
    (wheel,) = tmp_path.iterdir()
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert wheel.name == f"korvelin-{korvelin.__version__}-cp311-abi3-{platform}.whl"
    info = f"korvelin-{korvelin.__version__}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert {"korvelin/__init__.py", "korvelin/_korvelin.pyi", "korvelin/py.typed", "korvelin/_korvelin.abi3.so",
                f"{info}/METADATA", f"{info}/WHEEL", f"{info}/RECORD"} <= names
        assert "Tag: cp311-abi3-" in archive.read(f"{info}/WHEEL").decode()
        for line in archive.read(f"{info}/RECORD").decode().splitlines():
            name, digest, size = line.split(",")
            names.discard(name)
            if name.endswith("RECORD"):
                continue
            data = archive.read(name)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == (f"sha256={expected}", len(data)), name
        assert names == set(), "files the RECORD does not list"


def test_an_sdist_builds_the_same_wheel_away_from_the_checkout(tmp_path: Path) -> None:
    # The backend, as pip would call it, for the sdist; then pip on its unpacked copy.
    made = subprocess.run(
        [sys.executable, "-B", "-c", f"import korvelin_backend as b; print(b.build_sdist({str(tmp_path)!r}))"],
        cwd=ROOT / "python", env={"PYTHONPATH": str(ROOT / "python" / "backend")}, capture_output=True, text=True,
        check=True,
    )
    with tarfile.open(tmp_path / made.stdout.strip()) as sdist:
        sdist.extractall(tmp_path / "unpacked")
    (tree,) = (tmp_path / "unpacked").iterdir()
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-index", "--no-build-isolation", "-q", "-w",
                    tmp_path / "wheel", tree], check=True)
    (wheel,) = (tmp_path / "wheel").iterdir()
    assert wheel.name.startswith(f"korvelin-{korvelin.__version__}-cp311-abi3-")


def mypy(path: Path, cache: Path) -> subprocess.CompletedProcess[str]:
    tool = shutil.which("mypy")
    if tool is None:
        pytest.skip("no mypy on PATH (Debian: apt install mypy)")
    return subprocess.run(
        [tool, "--strict", "--python-executable", sys.executable, "--cache-dir", cache, path],
        cwd=path.parent, capture_output=True, text=True, check=False,
    )


def test_mypy_strict_accepts_a_typed_consumer_and_holds_it_to_the_types(tmp_path: Path) -> None:
    accepted = mypy(CONSUMER, tmp_path / "cache")
    assert accepted.returncode == 0, accepted.stdout
    wrong = tmp_path / "wrong.py"
    wrong.write_text('import korvelin\n\npacked: str = korvelin.pack("text", "a.txt")\n')
    refused = mypy(wrong, tmp_path / "cache")
    assert refused.returncode == 1
    assert "[assignment]" in refused.stdout and "[arg-type]" in refused.stdout
