"""pack_fileobj: the bytes of pack() through file objects of every kind; the
refusals, with nothing written; a failing read or write raised as the file
object raised it, the destination holding what the library's own stream
call leaves; and a 200 MiB stream in flat memory."""

from __future__ import annotations

import ctypes
import io
import subprocess
import sys
import textwrap
from pathlib import Path

import korvelin
import pytest
from support import c_pack_stream, noise, text_like

DATA = text_like(150_000, 8) + noise(150_000, 9)


class Reads:
    """A source with read() alone, giving at most `most` bytes a call."""

    def __init__(self, data: bytes, most: int) -> None:
        self.data, self.most, self.at = data, most, 0

    def read(self, size: int) -> bytes:
        piece = self.data[self.at:self.at + min(size, self.most)]
        self.at += len(piece)
        return piece


class RawReads(io.RawIOBase):
    """A raw stream that reads with read() alone, as shutil and gzip take a
    source: the readinto it inherits raises NotImplementedError, which once
    ended every such source at its first read."""

    def __init__(self, data: bytes) -> None:
        self.source = io.BytesIO(data)

    def readable(self) -> bool:
        return True

    def read(self, size: int = -1) -> bytes:
        return self.source.read(min(size, 5000))


class ShortWrites(io.RawIOBase):
    """A sink that takes at most `most` bytes a call and says so."""

    def __init__(self, most: int) -> None:
        self.taken, self.most = bytearray(), most

    def writable(self) -> bool:
        return True

    def write(self, data: object) -> int:
        piece = bytes(memoryview(data))[:self.most]  # type: ignore[arg-type]
        self.taken += piece
        return len(piece)


class Keeps:
    """A sink whose write returns None and keeps every object it is given."""

    def __init__(self) -> None:
        self.pieces: list[bytes] = []

    def write(self, data: bytes) -> None:
        self.pieces.append(data)


def test_every_kind_of_file_object_gives_packs_bytes(tmp_path: Path) -> None:
    expected = korvelin.pack(DATA, "mixed.bin", "[s]")
    on_disk = tmp_path / "in.bin"
    on_disk.write_bytes(DATA)
    sources = [lambda: io.BytesIO(DATA), lambda: Reads(DATA, 7), lambda: Reads(DATA, 100_000),
               lambda: open(on_disk, "rb"), lambda: open(on_disk, "rb", buffering=0), lambda: RawReads(DATA)]
    sinks = [(io.BytesIO, io.BytesIO.getvalue), (lambda: ShortWrites(1000), lambda s: bytes(s.taken)),
             (Keeps, lambda s: b"".join(s.pieces))]
    for source in sources:
        for make_sink, taken in sinks:
            src, sink = source(), make_sink()
            assert korvelin.pack_fileobj(src, sink, "mixed.bin", "[s]") == (len(DATA), len(expected))
            assert taken(sink) == expected
            getattr(src, "close", lambda: None)()


@pytest.mark.parametrize("data,code", [(b"", "EMPTY_INPUT"), (b"\x76\xfd", "ALREADY_PACKED"),
                                       (b"\x76\xfe" + DATA, "ALREADY_PACKED")])
def test_a_refusal_writes_nothing(data: bytes, code: str) -> None:
    sink = Keeps()
    with pytest.raises(korvelin.KorvelinError) as raised:
        korvelin.pack_fileobj(io.BytesIO(data), sink, "x.txt")
    assert raised.value.code == code and sink.pieces == []


class FailingRead(io.RawIOBase):
    def __init__(self, data: bytes, after: int, error: BaseException) -> None:
        self.data, self.after, self.error, self.at = data, after, error, 0

    def readable(self) -> bool:
        return True

    def readinto(self, buffer: object) -> int:
        view = memoryview(buffer)  # type: ignore[arg-type]
        if self.at == self.after:
            raise self.error
        n = min(len(view), self.after - self.at, 10_000)
        view[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


class FailingWrite:
    def __init__(self, at: int, error: BaseException) -> None:
        self.at, self.error, self.calls, self.taken = at, error, 0, bytearray()

    def write(self, data: bytes) -> int:
        self.calls += 1
        if self.calls >= self.at:
            raise self.error
        self.taken += data
        return len(data)


# Where the read fails: at once, after one byte, after two, mid-way.
@pytest.mark.parametrize("after", [0, 1, 2, 123_457])
def test_a_failing_read_raises_once_the_destination_holds_what_the_library_leaves(
    after: int, library: ctypes.CDLL
) -> None:
    error = OSError(5, "the disk went away")
    sink = io.BytesIO()
    with pytest.raises(OSError) as raised:
        korvelin.pack_fileobj(FailingRead(DATA, after, error), sink, "mixed.bin")
    assert raised.value is error
    status, left = c_pack_stream(library, DATA, b"MIXED.BIN", fail_read_after=after)
    assert sink.getvalue() == left
    context = raised.value.__context__
    assert isinstance(context, korvelin.KorvelinError) and context.status == status
    assert context.code == ("EMPTY_INPUT" if after == 0 else "INPUT_STREAM")


# The first write, one in the middle, and the last (the close's)
@pytest.mark.parametrize("at", [1, 2, 3])
def test_a_failing_write_raises_and_keeps_what_went_before(at: int, library: ctypes.CDLL) -> None:
    error = OSError(28, "No space left on device")
    sink = FailingWrite(at, error)
    with pytest.raises(OSError) as raised:
        korvelin.pack_fileobj(io.BytesIO(DATA), sink, "mixed.bin")
    assert raised.value is error
    status, left = c_pack_stream(library, DATA, b"MIXED.BIN", fail_write_at=at)
    assert bytes(sink.taken) == left
    context = raised.value.__context__
    assert isinstance(context, korvelin.KorvelinError) and context.status == status
    assert context.code == ("OUTPUT_CLOSE" if at == 3 else "OUTPUT_STREAM")


class Returns:
    """A file object whose methods return `value` (after writing nothing)."""

    def __init__(self, method: str, value: object) -> None:
        setattr(self, method, lambda *args: value)


# What a file object's method returns that is no count: each raised, never
# taken for one. True in particular is an int, which taken for 1 would have
# sent every byte but the first again.
# fmt: off
ODD_RETURNS = [
    ("readinto past the buffer", Returns("readinto", 1 << 20), io.BytesIO(), ValueError),
    ("readinto negative", Returns("readinto", -1), io.BytesIO(), ValueError),
    ("readinto True", Returns("readinto", True), io.BytesIO(), TypeError),
    ("readinto text", Returns("readinto", "3"), io.BytesIO(), TypeError),
    ("readinto None", Returns("readinto", None), io.BytesIO(), BlockingIOError),
    ("read text", Returns("read", "abc"), io.BytesIO(), TypeError),
    ("read too much", Returns("read", bytes(1 << 17)), io.BytesIO(), ValueError),
    ("write True", io.BytesIO(DATA), Returns("write", True), TypeError),
    ("write nothing", io.BytesIO(DATA), Returns("write", 0), BlockingIOError),
    ("write too much", io.BytesIO(DATA), Returns("write", 1 << 30), ValueError),
]
# fmt: on


@pytest.mark.parametrize("source,destination,error", [r[1:] for r in ODD_RETURNS], ids=[r[0] for r in ODD_RETURNS])
def test_a_return_that_is_no_count_fails_the_call(source: object, destination: object, error: type) -> None:
    with pytest.raises(error):
        korvelin.pack_fileobj(source, destination, "x.txt")  # type: ignore[arg-type]


FLAT_MEMORY = textwrap.dedent(
    """
    import io, resource, sys, korvelin

    class Stream(io.RawIOBase):
        # 200 MiB of text-like bytes, made as they are read.
        def __init__(self, size):
            self.left = size
            self.block = b"".join(b"%d the packer of CP/M files, record " % i for i in range(3000))[:65536]
        def readable(self):
            return True
        def readinto(self, buffer):
            n = min(len(buffer), self.left, len(self.block))
            buffer[:n] = self.block[:n]
            self.left -= n
            return n

    class Counts:
        written = 0
        def write(self, data):
            self.written += len(data)

    korvelin.pack_fileobj(Stream(1 << 20), Counts(), "warm.txt")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    sink = Counts()
    read, written = korvelin.pack_fileobj(Stream(200 << 20), sink, "big.log")
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert (read, written) == (200 << 20, sink.written), (read, written, sink.written)
    print(after - before)
    """
)


def test_a_200_mib_stream_packs_in_flat_memory() -> None:
    done = subprocess.run([sys.executable, "-c", FLAT_MEMORY], capture_output=True, text=True, check=True)
    growth_kib = int(done.stdout)
    assert growth_kib < 4096, f"peak memory grew by {growth_kib} KiB over a 200 MiB stream"


def test_an_endless_source_can_be_interrupted() -> None:
    done = subprocess.run([sys.executable, "-c", ENDLESS], capture_output=True, text=True, timeout=60, check=False)
    assert done.stdout == "interrupted\n", done.stderr


ENDLESS = textwrap.dedent(
    """
    import io, os, signal, threading, korvelin

    class Endless(io.RawIOBase):
        def readinto(self, buffer):
            buffer[:] = bytes(len(buffer))
            return len(buffer)

    class Drops:
        def write(self, data):
            pass

    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        korvelin.pack_fileobj(Endless(), Drops(), "zeros.bin")
    except KeyboardInterrupt:
        print("interrupted")
    """
)
