"""Helpers of the Python module's tests: running the command built from this
checkout, which is the reference for every byte, name and message; the
library beside it through ctypes, for what the command cannot be made to
meet (a read that fails mid-way); generated inputs."""

from __future__ import annotations

import ctypes
import os
import random
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def native_dir() -> Path:
    # Absolute: the command runs in folders of its own.
    return Path(os.environ.get("KORVELIN_NATIVE_DIR", ROOT / "build" / "default")).resolve()


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    created: dict[str, bytes] = field(default_factory=dict)

    @property
    def message(self) -> str:
        """The message between the blank lines the command puts around it."""
        return os.fsdecode(self.stderr).strip("\n")


def run_command(command: Path, path: str | bytes, stamp: list[str], cwd: Path) -> Run:
    """Runs the command in cwd (which it must find empty) and takes what it created."""
    done = subprocess.run([command, path, *stamp], cwd=cwd, capture_output=True, check=False)
    created = {os.fsdecode(p.name): p.read_bytes() for p in cwd.iterdir() if p.is_file()}
    return Run(done.returncode, done.stdout, done.stderr, created)


def load_library(path: Path) -> ctypes.CDLL:
    lib = ctypes.CDLL(str(path))
    lib.korvelin_pack_stream.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_char_p, ctypes.c_char_p]
    return lib


READ = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_size_t)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_size_t)


def c_pack_stream(lib: ctypes.CDLL, data: bytes, stored: bytes, fail_read_after: int | None = None,
                  fail_write_at: int | None = None) -> tuple[int, bytes]:
    """korvelin_pack_stream over data: (status, what the write took). Reading
    fails once fail_read_after bytes are delivered; the write numbered
    fail_write_at (from 1) fails and so does every later one."""
    at = 0
    taken = bytearray()
    writes = 0
    limit = len(data) if fail_read_after is None else fail_read_after

    def read(_: object, buffer: ctypes._Pointer[ctypes.c_ubyte], capacity: int) -> int:
        nonlocal at
        if at == limit:
            return 0 if fail_read_after is None else -1
        n = min(capacity, limit - at)
        ctypes.memmove(buffer, data[at:at + n], n)
        at += n
        return n

    def write(_: object, bytes_: ctypes._Pointer[ctypes.c_ubyte], count: int) -> int:
        nonlocal writes
        writes += 1
        if fail_write_at is not None and writes >= fail_write_at:
            return 1
        taken.extend(ctypes.string_at(bytes_, count))
        return 0

    status = lib.korvelin_pack_stream(READ(read), None, WRITE(write), None, stored, None)
    return status, bytes(taken)


def text_like(size: int, seed: int) -> bytes:
    """Words from a small vocabulary: matches of every length and distance."""
    rng = random.Random(seed)
    words = [b"the", b"packer", b"CP/M", b"record", b"window", b"of", b"a", b"0x1A", b"tree", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def noise(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)
