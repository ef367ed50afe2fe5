#!/usr/bin/env python3
"""The Python module against the C library and the command, run by hand.

    .venv/bin/python bench/python_bench.py [--native build/default] [--runs 5] [CORPUS]

Run it with the interpreter the module is installed in (python/README.md);
CORPUS is bench/corpus by default (bench/make_corpus.sh). It prints:

  per byte   korvelin.pack, korvelin_pack_buffer through ctypes (the C call
             as a C caller makes it, with the GIL released as pack does) and
             the command on each corpus class, in ns per input byte; the
             module's overhead is the first against the second.
  per call   the same two on inputs of 1 byte to 4 KiB, in microseconds per
             call, and the ctypes call alone (korvelin_pack_bound), which the
             second includes and the first does not.
  threads    1, 2, 4 and 8 threads at once, each packing the whole corpus
             (by pack, or by one Packer a thread fed 64 KiB pieces), as
             throughput and speed-up over one thread.

Every figure is the best of --runs repetitions; every result is compared
with the command's bytes first, and a difference stops the run.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import korvelin

ROOT = Path(__file__).resolve().parents[1]


def load_c(native: Path) -> ctypes.CDLL:
    lib = ctypes.CDLL(str(native / "libkorvelin.so.1"))
    lib.korvelin_pack_buffer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p,
                                         ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]
    lib.korvelin_pack_bound.argtypes = [ctypes.c_size_t]
    lib.korvelin_pack_bound.restype = ctypes.c_size_t
    return lib


def c_packer(lib: ctypes.CDLL, size: int):
    out = ctypes.create_string_buffer(lib.korvelin_pack_bound(size))
    made = ctypes.c_size_t()

    def pack(data: bytes, stored: bytes) -> bytes:
        status = lib.korvelin_pack_buffer(data, len(data), stored, None, out, len(out), ctypes.byref(made))
        if status != 0:
            raise RuntimeError(f"korvelin_pack_buffer: status {status}")
        return ctypes.string_at(out, made.value)

    return pack, out


def best(runs: int, call) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def corpus_classes(corpus: Path) -> dict[str, list[Path]]:
    classes = {}
    for folder in sorted(p for p in corpus.iterdir() if p.is_dir() and p.name[0] not in "._"):
        classes[folder.name] = sorted(p for p in folder.iterdir() if p.is_file())
    return classes


def command_bytes(command: Path, path: Path, scratch: Path) -> tuple[bytes, float]:
    for leftover in scratch.iterdir():
        leftover.unlink()
    start = time.perf_counter()
    subprocess.run([command, path], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    (made,) = scratch.iterdir()
    return made.read_bytes(), elapsed


def per_byte(classes: dict[str, list[Path]], lib: ctypes.CDLL, command: Path, runs: int) -> None:
    print(f"{'class':<12} {'MB':>7} {'pack ns/B':>10} {'C ns/B':>8} {'overhead':>9} {'command ns/B':>13}")
    total = [0, 0.0, 0.0, 0.0]
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        for name, files in classes.items():
            inputs = [(f.read_bytes(), korvelin.derive_names(f.name).stored_name.encode()) for f in files]
            size = sum(len(d) for d, _ in inputs)
            c_pack, _ = c_packer(lib, max(len(d) for d, _ in inputs))
            command_time = 0.0
            for (data, stored), f in zip(inputs, files):
                expected, _ = command_bytes(command, f, scratch)
                if korvelin.pack(data, f.name) != expected or c_pack(data, stored) != expected:
                    sys.exit(f"{f}: the bytes differ from the command's")
                command_time += min(command_bytes(command, f, scratch)[1] for _ in range(runs))
            module = best(runs, lambda: [korvelin.pack(d, "x.bin") for d, _ in inputs])
            c_time = best(runs, lambda: [c_pack(d, b"X.BIN") for d, _ in inputs])
            print(f"{name:<12} {size / 1e6:7.2f} {module / size * 1e9:10.2f} {c_time / size * 1e9:8.2f} "
                  f"{(module / c_time - 1) * 100:8.2f}% {command_time / size * 1e9:13.2f}")
            total = [total[0] + size, total[1] + module, total[2] + c_time, total[3] + command_time]
    size, module, c_time, command_time = total
    print(f"{'all':<12} {size / 1e6:7.2f} {module / size * 1e9:10.2f} {c_time / size * 1e9:8.2f} "
          f"{(module / c_time - 1) * 100:8.2f}% {command_time / size * 1e9:13.2f}")


def per_call(lib: ctypes.CDLL, runs: int) -> None:
    print(f"\n{'input':<8} {'pack us':>8} {'C us':>7} {'Packer us':>10}")
    calls = 2000
    ctypes_alone = best(runs, lambda: [lib.korvelin_pack_bound(10) for _ in range(calls)]) / calls
    for size in (1, 64, 1024, 4096):
        data = (b"the packer of CP/M files " * 200)[:size]
        c_pack, _ = c_packer(lib, size)
        packer = korvelin.Packer("x.txt")

        def reused() -> None:
            for _ in range(calls):
                packer.begin("x.txt")
                packer.push(data)
                packer.finish()

        module = best(runs, lambda: [korvelin.pack(data, "x.txt") for _ in range(calls)]) / calls
        c_time = best(runs, lambda: [c_pack(data, b"X.TXT") for _ in range(calls)]) / calls
        reuse = best(runs, reused) / calls
        print(f"{size:<8} {module * 1e6:8.2f} {c_time * 1e6:7.2f} {reuse * 1e6:10.2f}")
    print(f"(the ctypes call alone, which the C column includes: {ctypes_alone * 1e6:.2f} us)")


def threads(classes: dict[str, list[Path]], runs: int) -> None:
    inputs = [f.read_bytes() for files in classes.values() for f in files]
    size = sum(len(d) for d in inputs)
    print(f"\n{'threads':<8} {'pack MB/s':>10} {'speed-up':>9} {'Packer MB/s':>12} {'speed-up':>9}")
    base: dict[str, float] = {}
    for count in (1, 2, 4, 8):
        shares = [inputs] * count
        row = []
        for kind in ("pack", "Packer"):
            def work(share: list[bytes]) -> None:
                if kind == "pack":
                    for data in share:
                        korvelin.pack(data, "x.bin")
                    return
                packer = korvelin.Packer("x.bin")
                for data in share:
                    packer.begin("x.bin")
                    for at in range(0, len(data), 1 << 16):
                        packer.push(data[at:at + (1 << 16)])
                    packer.finish()

            def run() -> None:
                workers = [threading.Thread(target=work, args=(s,)) for s in shares]
                for w in workers:
                    w.start()
                for w in workers:
                    w.join()

            elapsed = best(runs, run)
            base.setdefault(kind, elapsed)
            row += [count * size / elapsed / 1e6, count * base[kind] / elapsed]
        print(f"{count:<8} {row[0]:10.1f} {row[1]:8.2f}x {row[2]:12.1f} {row[3]:8.2f}x")
    print(f"(the corpus: {len(inputs)} files, {size / 1e6:.1f} MB; this machine has {os.cpu_count()} cores)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", type=Path, default=ROOT / "bench" / "corpus")
    parser.add_argument("--native", type=Path, default=ROOT / "build" / "default",
                        help="the build with the command and libkorvelin.so.1")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not (args.corpus.is_dir() and (args.native / "korvelin").is_file()):
        sys.exit(f"needs a corpus at {args.corpus} (bench/make_corpus.sh) and a build at {args.native}")
    lib = load_c(args.native)
    classes = corpus_classes(args.corpus)
    print(f"korvelin {korvelin.__version__} from {Path(korvelin.__file__).parent}\n")
    per_byte(classes, lib, args.native / "korvelin", args.runs)
    per_call(lib, args.runs)
    threads(classes, args.runs)


if __name__ == "__main__":
    main()
