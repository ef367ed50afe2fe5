"""pack_file against the command: for each input, the command runs in one
empty folder and pack_file writes into another; the files created, their
names and bytes, and the refusal and its message must be the same."""

from __future__ import annotations

import errno
import fcntl
import os
from pathlib import Path

import korvelin
import pytest
from support import noise, run_command, text_like

# (input file name, its bytes or None for no file, the command's arguments
# after the path, what pack_file raises: None, a KorvelinError code or an OSError)
CASES = [
    ("readme.txt", b"hello", [], None),
    ("prog.c", b"int x;\n" * 100, ["[v1.0]"], None),
    ("makefile", b"all:\n", [], None),
    ("longfilename.html", text_like(70_000, 4), ["a", "[b", "c]"], None),
    ("a.b.c", b"abc", [], None),
    ("data.xyy", b"x", [], None),
    (".profile", b"PATH=/bin\n", [], None),
    ("Mixed.Case.Txt", b"\x76", [], None),
    ("caf\u00e9.txt", b"\x76\x00", [], None),
    (os.fsdecode(b"\xff\xfe.b\xe9n"), noise(1000, 5), [], None),
    ("empty.txt", b"", [], "EMPTY_INPUT"),
    ("packed.txt", b"\x76\xfd" + noise(10, 6), [], "ALREADY_PACKED"),
    ("data.yyy", b"abc", [], "EXTENSION_YYY"),
    ("DATA.yYy", b"\x76\xff", [], "ALREADY_PACKED"),  # the bytes are refused before the name
    ("missing.txt", None, [], FileNotFoundError),
]


@pytest.mark.parametrize("name,data,stamp,refusal", CASES, ids=[c[0] for c in CASES])
def test_pack_file_does_what_the_command_does(
    name: str, data: bytes | None, stamp: list[str], refusal: str | type[OSError] | None, command: Path, tmp_path: Path
) -> None:
    source, by_command, by_module = (tmp_path / d for d in ("in", "command", "module"))
    for folder in (source, by_command, by_module):
        folder.mkdir()
    path = source / name
    if data is not None:
        path.write_bytes(data)
    run = run_command(command, str(path), stamp, by_command)

    if refusal is None:
        packed = korvelin.pack_file(path, by_module, " ".join(stamp) if stamp else None)
        assert run.status == 0
        ((output_name, output),) = run.created.items()
        assert packed == korvelin.Packed(
            packed.stored_name, output_name, os.path.join(by_module, output_name), len(data or b""), len(output)
        )
        assert run.stdout == f"\n{packed.stored_name} --> {output_name.ljust(len(packed.stored_name))}\n".encode(
            errors="surrogateescape"
        )
        assert (by_module / output_name).read_bytes() == output
        return
    assert run.status == 255 and run.created == {}
    if isinstance(refusal, str):
        with pytest.raises(korvelin.KorvelinError) as raised:
            korvelin.pack_file(str(path), str(by_module))
        assert (raised.value.code, str(raised.value)) == (refusal, run.message)
    else:
        assert run.message == "Cannot open input file"
        with pytest.raises(refusal):
            korvelin.pack_file(path, by_module)
    assert list(by_module.iterdir()) == []


def test_the_output_goes_into_the_current_folder_by_default(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "notes.txt").write_bytes(b"notes")
    monkeypatch.chdir(tmp_path)
    packed = korvelin.pack_file("sub/notes.txt")
    assert packed.output_path == "NOTES.TYT"
    assert (tmp_path / "NOTES.TYT").read_bytes() == korvelin.pack(b"notes", "notes.txt")


def test_an_existing_output_is_rewritten(tmp_path: Path) -> None:
    (tmp_path / "a.txt").write_bytes(b"a")
    (tmp_path / "A.TYT").write_bytes(b"old" * 10_000)
    korvelin.pack_file(tmp_path / "a.txt", tmp_path)
    assert (tmp_path / "A.TYT").read_bytes() == korvelin.pack(b"a", "a.txt")


def outputs_that_cannot_be_opened(tmp_path: Path, input_path: Path) -> list[tuple[str, type[OSError]]]:
    """Outputs the command refuses with "Cannot open output file", made in tmp_path/<row>/."""
    rows: list[tuple[str, type[OSError]]] = []
    linked = tmp_path / "link"
    linked.mkdir()
    os.link(input_path, linked / "README.TYT")
    rows.append(("link", FileExistsError))
    symlinked = tmp_path / "symlink"
    symlinked.mkdir()
    (symlinked / "README.TYT").symlink_to(input_path)
    rows.append(("symlink", FileExistsError))
    (tmp_path / "folder" / "README.TYT").mkdir(parents=True)
    rows.append(("folder", IsADirectoryError))
    return rows


def test_outputs_that_cannot_be_opened_are_refused_before_anything_is_cut(command: Path, tmp_path: Path) -> None:
    text = b"never written over\n" * 100
    input_path = tmp_path / "readme.txt"
    input_path.write_bytes(text)
    for row, error in outputs_that_cannot_be_opened(tmp_path, input_path):
        run = run_command(command, str(input_path), [], tmp_path / row)
        assert (run.status, run.message) == (255, "Cannot open output file"), row
        with pytest.raises(error):
            korvelin.pack_file(input_path, tmp_path / row)
        assert input_path.read_bytes() == text, row


def test_an_output_that_another_run_is_writing_is_refused(command: Path, tmp_path: Path) -> None:
    (tmp_path / "readme.txt").write_bytes(b"abc")
    held = tmp_path / "README.TYT"
    held.write_bytes(b"another run's")
    with open(held, "rb") as other:
        fcntl.flock(other, fcntl.LOCK_EX)
        run = run_command(command, "readme.txt", [], tmp_path)
        with pytest.raises(BlockingIOError) as raised:
            korvelin.pack_file(tmp_path / "readme.txt", tmp_path)
    assert raised.value.errno == errno.EWOULDBLOCK
    assert (run.status, run.message) == (255, "Cannot open output file")
    assert held.read_bytes() == b"another run's"


# A failed write: the output is a link to /dev/full. A file of one piece
# goes out in the last write, which is the close's (the command says nothing).
@pytest.mark.parametrize("size,code,message", [(300_000, "OUTPUT_STREAM", "Error in output stream"),
                                               (1000, "OUTPUT_CLOSE", "")])
def test_a_failed_write_is_the_commands_failure(
    size: int, code: str, message: str, command: Path, tmp_path: Path
) -> None:
    (tmp_path / "noise.bin").write_bytes(noise(size, 7))
    (tmp_path / "NOISE.BYN").symlink_to("/dev/full")
    run = run_command(command, "noise.bin", [], tmp_path)
    assert (run.status, run.message) == (255, message)
    with pytest.raises(korvelin.KorvelinError) as raised:
        korvelin.pack_file(tmp_path / "noise.bin", tmp_path)
    assert raised.value.code == code
    assert isinstance(raised.value.__cause__, OSError) and raised.value.__cause__.errno == errno.ENOSPC
