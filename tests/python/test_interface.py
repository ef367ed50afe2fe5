"""The interface's edges: the caller's mistakes as Python reports them, calls
out of order, the status table against the C header, the version, names,
the bound, and threads packing at once."""

from __future__ import annotations

import array
import io
import itertools
import mmap
import re
import threading
from collections.abc import Callable

import korvelin
import pytest
from support import ROOT, noise, text_like

PACKER_DONE = korvelin.Packer("a.txt")
PACKER_DONE.push(b"abc")
PACKER_DONE.finish()

# (what is called, what it raises)
# fmt: off
MISTAKES: list[tuple[str, Callable[[], object], type[BaseException] | tuple[type[BaseException], ...]]] = [
    ("str for data", lambda: korvelin.pack("abc", "a.txt"), TypeError),
    ("None for data", lambda: korvelin.pack(None, "a.txt"), TypeError),
    ("int for data", lambda: korvelin.pack(3, "a.txt"), TypeError),
    ("bytes for name", lambda: korvelin.pack(b"abc", b"a.txt"), TypeError),
    ("None for name", lambda: korvelin.pack(b"abc", None), TypeError),
    ("path for name", lambda: korvelin.pack(b"abc", ROOT / "a.txt"), TypeError),
    ("bytes for stamp", lambda: korvelin.pack(b"abc", "a.txt", b"[v]"), TypeError),
    ("NUL in name", lambda: korvelin.pack(b"abc", "a\0.txt"), ValueError),
    ("NUL in stamp", lambda: korvelin.pack(b"abc", "a.txt", "[\0]"), ValueError),
    ("lone surrogate in name", lambda: korvelin.pack(b"abc", "\ud800.txt"), ValueError),
    ("strided buffer", lambda: korvelin.pack(memoryview(b"abcdef")[::2], "a.txt"), (TypeError, BufferError)),
    ("Packer without name", lambda: korvelin.Packer(), TypeError),  # type: ignore[call-arg]
    ("Packer int name", lambda: korvelin.Packer(7), TypeError),
    ("Packer int stamp", lambda: korvelin.Packer("a", 7), TypeError),
    ("push str", lambda: korvelin.Packer("a").push("abc"), TypeError),
    ("push None", lambda: korvelin.Packer("a").push(None), TypeError),
    ("begin NUL", lambda: korvelin.Packer("a").begin("x\0"), ValueError),
    ("derive_names bytes", lambda: korvelin.derive_names(b"a.txt"), TypeError),
    ("derive_names None", lambda: korvelin.derive_names(None), TypeError),
    ("derive_names NUL", lambda: korvelin.derive_names("a\0.txt"), ValueError),
    ("pack_bound negative", lambda: korvelin.pack_bound(-1), ValueError),
    ("pack_bound str", lambda: korvelin.pack_bound("3"), TypeError),
    ("pack_bound float", lambda: korvelin.pack_bound(1.0), TypeError),
    ("pack_bound too large", lambda: korvelin.pack_bound(1 << 64), OverflowError),
    ("fileobj no reader", lambda: korvelin.pack_fileobj(object(), io.BytesIO(), "a.txt"), TypeError),
    ("fileobj no writer", lambda: korvelin.pack_fileobj(io.BytesIO(b"a"), object(), "a.txt"), TypeError),
    ("fileobj text source", lambda: korvelin.pack_fileobj(io.StringIO("abc"), io.BytesIO(), "a.txt"), TypeError),
    ("fileobj name None", lambda: korvelin.pack_fileobj(io.BytesIO(b"a"), io.BytesIO(), None), TypeError),
    ("pack_file int", lambda: korvelin.pack_file(3), TypeError),
    ("pack_file stamp bytes", lambda: korvelin.pack_file("a.txt", None, b"[v]"), TypeError),
    ("pack_file NUL", lambda: korvelin.pack_file("a\0.txt"), ValueError),
    ("push after finish", lambda: PACKER_DONE.push(b"more"), korvelin.KorvelinError),
    ("finish after finish", PACKER_DONE.finish, korvelin.KorvelinError),
    ("push after a refusal", lambda: refused().push(b"x"), korvelin.KorvelinError),
    ("push after close", lambda: closed().push(b"x"), korvelin.KorvelinError),
    ("begin after close", lambda: closed().begin("a.txt"), korvelin.KorvelinError),
]
# fmt: on


def refused() -> korvelin.Packer:
    packer = korvelin.Packer("a.txt")
    with pytest.raises(korvelin.KorvelinError):
        packer.push(b"\x76\xfd")
    return packer


def closed() -> korvelin.Packer:
    with korvelin.Packer("a.txt") as packer:
        packer.push(b"abc")
    return packer


@pytest.mark.parametrize("call,error", [(c, e) for _, c, e in MISTAKES], ids=[m[0] for m in MISTAKES])
def test_mistakes_raise_as_python_does(call: Callable[[], object], error: type[BaseException]) -> None:
    with pytest.raises(error) as raised:
        call()
    if raised.type is korvelin.KorvelinError:
        assert (raised.value.code, str(raised.value)) == ("MISUSE", "Call out of order for the packer's state")


def test_a_misuse_changes_nothing() -> None:
    packer = korvelin.Packer("abc")
    head = packer.push(b"ab") + packer.finish()
    with pytest.raises(korvelin.KorvelinError):
        packer.push(b"c")
    packer.begin("abc")
    assert packer.push(b"abc") + packer.finish() == korvelin.pack(b"abc", "abc")
    assert head == korvelin.pack(b"ab", "abc")


def test_every_contiguous_bytes_like_object_packs(tmp_path: object) -> None:
    data = text_like(5000, 1)
    expected = korvelin.pack(data, "a.txt")
    with mmap.mmap(-1, len(data)) as mapped:
        mapped.write(data)
        for each in (bytearray(data), memoryview(data), array.array("B", data), mapped,
                     memoryview(data).cast("B", (50, 100))):
            assert korvelin.pack(each, "a.txt") == expected
            packer = korvelin.Packer("a.txt")
            assert packer.push(each) + packer.finish() == expected


def test_the_status_codes_are_the_headers() -> None:
    header = (ROOT / "include/korvelin/korvelin.h").read_text()
    enum = dict((int(n), name) for name, n in re.findall(r"^\s*KORVELIN_(\w+) = (\d+)", header, re.MULTILINE))
    assert dict(enumerate(korvelin._korvelin.STATUS_CODES)) == enum
    for status, code in enum.items():
        error = korvelin._korvelin.error(status)
        assert (error.status, error.code) == (status, code)
        assert isinstance(error, Exception) and "\n" not in str(error)
    assert str(korvelin._korvelin.error(3)) == "File extension cannot be .YYY"


def test_version_is_the_projects() -> None:
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert f"project(korvelin VERSION {korvelin.__version__} " in cmake


# fmt: off
NAMES = [
    ("readme.txt", "README.TXT", "README.TYT"),
    ("c:\\src\\prog.c", "PROG.C  ", "PROG.CY"),
    ("b:notes.txt", "NOTES.TXT", "NOTES.TYT"),
    ("old.dir/file", "FILE.   ", "FILE.YYY"),
    ("longfilename.html", "LONGFILE.HTM", "LONGFILE.HYM"),
    ("x.y", "X.Y  ", "X.YY"),
    ("data.yyy", "DATA.YYY", None),
    ("caf\u00e9.txt", "CAF\u00e9.TXT", "CAF\u00e9.TYT"),
]
# fmt: on


@pytest.mark.parametrize("path,stored,output", NAMES)
def test_derive_names(path: str, stored: str, output: str | None) -> None:
    assert korvelin.derive_names(path) == korvelin.Names(stored, output)
    # pack stores the name of a .yyy path too: only a file name is missing for it.
    assert korvelin.pack(b"x", path)[2:2 + len(stored.encode())] == stored.encode()


def test_pack_bound_holds_for_what_does_not_compress() -> None:
    for size in (0, 1, 1000, 100_000):
        assert len(korvelin.pack(noise(size, size) if size else b"\0", "n.bin")) <= korvelin.pack_bound(max(size, 1))


def test_threads_packing_at_once_give_the_bytes_of_one_after_another() -> None:
    inputs = [text_like(400_000, seed) + noise(100_000, seed) for seed in range(8)]
    expected = [korvelin.pack(data, f"f{i}.txt") for i, data in enumerate(inputs)]
    results: dict[tuple[int, int], bytes] = {}
    start = threading.Barrier(4)

    def work(worker: int) -> None:
        start.wait()
        packer = korvelin.Packer("x")
        for i, data in enumerate(inputs):
            if i % 3 == 0:
                results[worker, i] = korvelin.pack(data, f"f{i}.txt")
            elif i % 3 == 1:
                packer.begin(f"f{i}.txt")
                results[worker, i] = packer.push(data[:70_000]) + packer.push(data[70_000:]) + packer.finish()
            else:
                out = io.BytesIO()
                korvelin.pack_fileobj(io.BytesIO(data), out, f"f{i}.txt")
                results[worker, i] = out.getvalue()

    threads = [threading.Thread(target=work, args=(w,)) for w in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {(w, i): expected[i] for w in range(4) for i in range(len(inputs))}


def test_one_packer_shared_by_threads_takes_one_push_at_a_time() -> None:
    piece = text_like(300_000, 3)
    packer = korvelin.Packer("shared.txt")
    outputs: list[bytes] = []
    threads = [threading.Thread(target=lambda: outputs.append(packer.push(piece))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # The pushes took turns; their results may have been appended in another order.
    last = packer.finish()
    expected = korvelin.pack(piece * 4, "shared.txt")
    assert any(b"".join(order) + last == expected for order in itertools.permutations(outputs))
