"""pack() and Packer against the command's own bytes: each input of the table
is packed by the command from a file and by the module from memory, whole,
in pieces, and in one Packer used again for file after file."""

from __future__ import annotations

from pathlib import Path

import korvelin
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from support import ROOT, noise, run_command, text_like

# (file name, input, the command's arguments after the path)
INPUTS = [
    ("a.txt", b"A", []),
    ("abc", b"abc", []),
    ("blanks.txt", b" " * 64, ["[v1]"]),
    ("run.dat", b"q" * 3000, []),
    ("lone76.bin", b"\x76", []),
    ("sig7600.bin", b"\x76\x00", []),
    ("sig76fc.bin", b"\x76\xfc" + noise(500, 1), []),
    ("fd.bin", b"\xfd\x76\xfd", []),
    ("text.txt", text_like(300_000, 2), ["v2", "[", "with", "blanks", "]", "after"]),
    ("noise.bin", noise(200_000, 3), ["no brackets"]),
    ("README.md", (ROOT / "README.md").read_bytes(), ["[release", "notes]"]),
    ("encoder.cpp", (ROOT / "src/lzh/encoder.cpp").read_bytes(), []),
    ("c:\\src\\prog.c", b"int main(void) { return 0; }\n" * 40, []),
    ("empty.txt", b"", []),
    ("packed.lzh", (ROOT / "tests/golden/mixed.lzh").read_bytes(), []),
    ("sig76fe.bin", b"\x76\xfe", []),
    ("sig76ff.bin", b"\x76\xff\x00", []),
]
IDS = [row[0] for row in INPUTS]


def outcome(attempt: object) -> bytes | str:
    """The bytes, or the refusal's code and message."""
    try:
        result = attempt() if callable(attempt) else attempt
    except korvelin.KorvelinError as error:
        return f"{error.code}: {error}"
    assert isinstance(result, bytes)
    return result


def in_pieces(packer: korvelin.Packer, data: bytes, cuts: list[int]) -> bytes:
    out = []
    at = 0
    for cut in sorted(cuts) + [len(data)]:
        out.append(packer.push(memoryview(data)[at:cut]))
        at = max(at, cut)
    return b"".join(out) + packer.finish()


@pytest.fixture(scope="module")
def expected(command: Path, tmp_path_factory: pytest.TempPathFactory) -> dict[str, bytes | str]:
    """What the command makes of each input: the packed file, or its refusal."""
    results: dict[str, bytes | str] = {}
    for name, data, stamp in INPUTS:
        folder = tmp_path_factory.mktemp("in")
        (folder / name).write_bytes(data)
        out = tmp_path_factory.mktemp("out")
        run = run_command(command, str(folder / name), stamp, out)
        if run.status == 0:
            (packed,) = run.created.values()
            results[name] = packed
        else:
            assert run.created == {}, name
            results[name] = run.message
    return results


REFUSALS = {
    "empty.txt": "EMPTY_INPUT",
    "packed.lzh": "ALREADY_PACKED",
    "sig76fe.bin": "ALREADY_PACKED",
    "sig76ff.bin": "ALREADY_PACKED",
}


@pytest.mark.parametrize("name,data,stamp", INPUTS, ids=IDS)
def test_pack_and_packer_give_the_commands_bytes(
    name: str, data: bytes, stamp: list[str], expected: dict[str, bytes | str]
) -> None:
    reference = expected[name]
    if name in REFUSALS:
        reference = f"{REFUSALS[name]}: {reference}"
    text = " ".join(stamp) if stamp else None
    assert outcome(lambda: korvelin.pack(data, name, text)) == reference
    # The other bytes-like objects, and the same file in pieces.
    assert outcome(lambda: korvelin.pack(bytearray(data), name, stamp=text)) == reference
    assert outcome(lambda: in_pieces(korvelin.Packer(name, text), data, [1, 2, 100, 65536, 65537])) == reference


def test_one_packer_packs_file_after_file(expected: dict[str, bytes | str]) -> None:
    packer = korvelin.Packer("first.txt")
    for name, data, stamp in INPUTS + INPUTS:
        if name in REFUSALS:
            continue
        packer.begin(name, " ".join(stamp) if stamp else None)
        assert in_pieces(packer, data, [len(data) // 3, len(data) // 2]) == expected[name], name
    # A file abandoned half-way by begin leaves nothing behind in the next.
    packer.begin("other.txt")
    packer.push(b"abandoned")
    packer.begin("abc")
    assert packer.push(b"abc") + packer.finish() == expected["abc"]


@settings(max_examples=150, deadline=None)
@given(
    data=st.one_of(st.binary(max_size=4000), st.text(alphabet="ab \n", max_size=9000).map(str.encode)),
    cuts=st.lists(st.integers(min_value=0, max_value=9000), max_size=12),
)
def test_any_cutting_gives_packs_bytes(data: bytes, cuts: list[int]) -> None:
    reference = outcome(lambda: korvelin.pack(data, "cut.bin"))
    packer = korvelin.Packer("cut.bin")
    assert outcome(lambda: in_pieces(packer, data, [min(c, len(data)) for c in cuts])) == reference
