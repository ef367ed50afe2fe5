"""A consumer of the installed module's types, for mypy --strict: every call
of the interface, with the types its results are used as."""

from __future__ import annotations

import io
import mmap
import os
from pathlib import Path

import korvelin


def whole(data: bytes | bytearray | memoryview | mmap.mmap) -> bytes:
    return korvelin.pack(data, "readme.txt", stamp="[v1]")


def pieces(chunks: list[bytes]) -> bytes:
    out = bytearray()
    with korvelin.Packer("big.log") as packer:
        for chunk in chunks:
            out += packer.push(chunk)
        out += packer.finish()
        packer.begin("next.log", None)
    return bytes(out)


def files(path: Path, folder: str | None) -> tuple[str, str, str, int, int]:
    packed: korvelin.Packed = korvelin.pack_file(path, folder, stamp=None)
    return packed.stored_name, packed.output_name, packed.output_path, packed.input_size, packed.packed_size


def streams(source: io.BufferedReader, destination: io.BytesIO) -> int:
    read, written = korvelin.pack_fileobj(source, destination, "big.log")
    raw: tuple[int, int] = korvelin.pack_fileobj(io.FileIO(0), open(os.devnull, "wb"), "x")
    return read + written + raw[0]


def names(path: str) -> str:
    derived: korvelin.Names = korvelin.derive_names(path)
    return derived.stored_name + (derived.output_name or "") + korvelin.derive_names(Path(path)).stored_name


def failure() -> tuple[int, str, str]:
    try:
        korvelin.pack(b"", "empty.txt")
    except korvelin.KorvelinError as error:
        return error.status, error.code, str(error)
    return 0, "OK", ""


def sizes() -> int:
    version: str = korvelin.__version__
    return korvelin.pack_bound(1000) + len(version)
