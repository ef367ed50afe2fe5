"""korvelin: packs one file into the LZH container of CP/M systems.

The bytes are those of the korvelin command, bit for bit; the engine is the
C library's, compiled into korvelin._korvelin, and the interpreter's lock is
released while it works, so threads pack at once.

    pack(data, name, stamp=None) -> bytes          the packed file of data, whole
    Packer(name, stamp=None)                        a context fed in pieces: push, finish, begin
    pack_file(path, directory=None, stamp=None)     the command's job -> Packed
    pack_fileobj(source, destination, name, stamp=None) -> (bytes read, bytes written)
    derive_names(path) -> Names                     the header's name and the output file's
    pack_bound(size) -> int                         the most bytes a packed file can take

`name` and `path` are as the command takes its input path: the last part
(after the last ':', '\\' or '/') gives the stored name, the upper-case 8.3
name in the header. Only pack_file and derive_names need the output name,
so only pack_file refuses an extension of .yyy (derive_names gives None);
pack, Packer and pack_fileobj store the name as it is. `stamp` is the text
the command takes after the input path, its arguments joined with blanks:
the text from its first '[' to the next ']' (of its first 80 characters) is
stored. Names and stamps are str, crossing as the file system's encoding
does (os.fsencode), as the command would get them in its arguments.

Refusals and failures of the packer raise KorvelinError, with the command's
message as its text.
"""

from __future__ import annotations

import errno
import fcntl
import io
import os
import stat
from typing import TYPE_CHECKING, NamedTuple, Protocol, Union

from . import _korvelin
from ._korvelin import KorvelinError, Packer, pack, pack_bound

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer

__version__: str = _korvelin.VERSION

__all__ = [
    "KorvelinError",
    "Names",
    "Packed",
    "Packer",
    "__version__",
    "derive_names",
    "pack",
    "pack_bound",
    "pack_file",
    "pack_fileobj",
]


class Names(NamedTuple):
    """The names a path gives.

    stored_name: the header's 8.3 name, its extension padded with blanks ('PROG.C  ').
    output_name: the name of the file the command creates, without trailing blanks
    ('PROG.CY'); None when the extension already reads YYY.
    """

    stored_name: str
    output_name: str | None


class Packed(NamedTuple):
    """What pack_file made: the names, the file's path, and the sizes in bytes."""

    stored_name: str
    output_name: str
    output_path: str
    input_size: int
    packed_size: int


class _ReadsInto(Protocol):
    def readinto(self, buffer: bytearray, /) -> int | None: ...


class _Reads(Protocol):
    def read(self, size: int, /) -> ReadableBuffer | None: ...


class _Writes(Protocol):
    def write(self, data: bytes, /) -> object: ...


_Source = Union[_ReadsInto, _Reads]
_STATUS = {code: number for number, code in enumerate(_korvelin.STATUS_CODES)}


def derive_names(path: str | os.PathLike[str]) -> Names:
    """The stored name and the output name, as the command derives them from its input path."""
    stored, output = _korvelin.derive_names(_text_path(path))
    return Names(stored, None if output is None else output.rstrip(" "))


def pack_fileobj(source: _Source, destination: _Writes, name: str, stamp: str | None = None) -> tuple[int, int]:
    """Packs what source gives into destination, in constant memory: (bytes read, bytes written).

    source is a binary file object with readinto() (or read()), destination one with
    write(); each gets pieces of at most 64 KiB, and destination may keep the bytes it
    is given. name gives the stored name. A refusal raises KorvelinError before anything
    is written. What a file object raises is raised again once destination holds what the
    command would have left (after a failed read, the leading part of the file that the
    bytes read so far make; after a failed write, what went before it), chained to the
    KorvelinError of what the command would have said: its __context__.
    """
    packer = Packer(name, stamp)
    try:
        status, read, written, raised = _korvelin.pump(packer, source, destination)
    finally:
        packer.close()
    if status != 0:
        try:
            raise _korvelin.error(status)
        except KorvelinError:
            if raised is not None:
                raise raised
            raise
    return read, written


def pack_file(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    directory: str | bytes | os.PathLike[str] | os.PathLike[bytes] | None = None,
    stamp: str | None = None,
) -> Packed:
    """Packs the file at path into directory (the current one by default), as the command does.

    The output file is named as the command names it (derive_names(path).output_name) and
    is never the input itself. The refusals come in the command's order, each before
    anything is created: an input that cannot be opened or is a directory (OSError, as
    open() raises it), an empty or already packed input, an extension of .yyy
    (KorvelinError). An output that cannot be created raises OSError, FileExistsError when
    it is the input file and BlockingIOError when another run holds it locked; nothing is
    cut then. A failed read or write after that raises KorvelinError ('INPUT_STREAM',
    'OUTPUT_STREAM', 'OUTPUT_CLOSE') from the OSError, and leaves the output as the
    command would: the leading part written so far.
    """
    text = os.fsdecode(path)
    # The memory, the name and the stamp, before any file is touched.
    packer = Packer(text, stamp)
    try:
        return _pack_file(packer, text, directory)
    finally:
        packer.close()


def _pack_file(
    packer: Packer, path: str, directory: str | bytes | os.PathLike[str] | os.PathLike[bytes] | None
) -> Packed:
    with io.FileIO(_open_input(path), "rb") as source:
        head, head_error = _read_head(source)
        try:
            _korvelin.check_input_start(head)
        except KorvelinError as refused:
            raise refused from head_error
        names = derive_names(path)
        if names.output_name is None:
            raise _korvelin.error(_STATUS["EXTENSION_YYY"])
        output_path = names.output_name if directory is None else os.path.join(os.fsdecode(directory), names.output_name)
        destination = io.FileIO(_create_output(output_path, os.fstat(source.fileno())), "wb")
        try:
            status, read, written, raised = _korvelin.pump(packer, source, destination, head, head_error)
        finally:
            closed: OSError | None = None
            try:
                destination.close()
            except OSError as error:
                closed = error
    if raised is not None and not isinstance(raised, OSError):
        raise raised
    if status == 0 and closed is not None:
        raise _korvelin.error(_STATUS["OUTPUT_CLOSE"]) from closed
    if status != 0:
        raise _korvelin.error(status) from raised
    return Packed(names.stored_name, names.output_name, output_path, read, written)


def _text_path(path: str | os.PathLike[str]) -> str:
    text = os.fspath(path)
    if not isinstance(text, str):
        raise TypeError(f"path must be str or os.PathLike[str], not {type(path).__name__}")
    return text


def _open_input(path: str) -> int:
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    # Opening a directory for reading succeeds on Linux; reading it does not.
    if stat.S_ISDIR(os.fstat(fd).st_mode):
        os.close(fd)
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    return fd


def _read_head(source: io.FileIO) -> tuple[bytes, OSError | None]:
    """The input's first two bytes (fewer when it has no more), and the error that cut them short."""
    head = b""
    while len(head) < 2:
        try:
            piece = source.read(2 - len(head))
        except OSError as error:
            return head, error
        if not piece:
            break
        head += piece
    return head, None


def _create_output(path: str, input_status: os.stat_result) -> int:
    """The output file, opened for writing and emptied, unless it is the input or another run's."""
    # Not truncated on opening: the checks come before anything is cut.
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        status = os.fstat(fd)
        if (status.st_dev, status.st_ino) == (input_status.st_dev, input_status.st_ino):
            raise FileExistsError(errno.EEXIST, "Cannot open output file: it is the input file", path)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise BlockingIOError(errno.EWOULDBLOCK, "Cannot open output file: another run is writing it", path)
        except OSError:
            pass  # a file system that cannot lock does not stop the run; only a lock held does
        if stat.S_ISREG(status.st_mode):
            os.ftruncate(fd, 0)
    except BaseException:
        os.close(fd)
        raise
    return fd
