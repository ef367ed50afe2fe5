#!/usr/bin/env python3
"""Pack the corpus with korvelin and with general compressors; compare.

Every input is packed by every tool N times.  The repetitions go round-robin
(one run of each tool, then the next repetition with the tool order rotated),
so slow drift on a shared machine hits all tools alike.  Wall time is taken
with time.perf_counter() around each child process, peak resident memory from
the child's own rusage (os.wait4), so nothing but the tool itself is counted.

Inputs: every file listed in corpus/MANIFEST.tsv (see make_corpus.sh), the
whole corpus concatenated into one file (class "concat"), and generated
worst cases (class "worst").

Only the standard library is used.
"""

from __future__ import annotations

import argparse
import datetime as _dt
import hashlib
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
KORVELIN = "korvelin"

# Peers, each single-threaded and writing to stdout, which goes to a file.
# The input is named on the command line, so that a tool can size itself to
# it, except for bzip2: it refuses a named input that already ends in .bz2,
# even with -f, and its -9 block size does not depend on the input anyway.
PEERS: list[tuple[str, list[str]]] = [
    ("gzip -1", ["gzip", "-c", "-1"]),
    ("gzip -6", ["gzip", "-c", "-6"]),
    ("gzip -9", ["gzip", "-c", "-9"]),
    ("bzip2 -9", ["bzip2", "-c", "-9"]),
    ("xz -6", ["xz", "-c", "-6", "-T1"]),
    ("zstd -3", ["zstd", "-c", "-q", "-3", "-T1"]),
    ("zstd -19", ["zstd", "-c", "-q", "-19", "-T1"]),
]
FROM_STDIN = {"bzip2 -9"}

PACKED_MAGIC = (b"\x76\xfd", b"\x76\xfe", b"\x76\xff")
BLOCK = 128  # packed files are written in whole 128-byte records
MB = 1e6
MiB = 1 << 20


@dataclass
class Item:
    cls: str
    name: str
    path: Path
    size: int
    source: str = ""
    runs: dict[str, list[dict]] = field(default_factory=dict)


# --------------------------------------------------------------- inputs


def refusal(path: Path) -> str | None:
    """Why the packer would refuse this input, or None."""
    if path.suffix.lower() == ".yyy":
        return "extension .yyy"
    try:
        size = path.stat().st_size
        with open(path, "rb") as f:
            head = f.read(2)
    except OSError as e:
        return f"unreadable: {e}"
    if size == 0:
        return "empty"
    if head in PACKED_MAGIC:
        return f"starts with {head.hex(' ').upper()} (already packed)"
    return None


def read_manifest(corpus: Path) -> list[Item]:
    manifest = corpus / "MANIFEST.tsv"
    items = []
    with open(manifest, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        if header[:3] != ["class", "file", "size"]:
            raise SystemExit(f"{manifest}: unexpected header {header}")
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 3:
                continue
            cls, name = cols[0], cols[1]
            path = corpus / cls / name
            size = path.stat().st_size if path.exists() else int(cols[2])
            items.append(Item(cls, name, path, size, cols[3] if len(cols) > 3 else ""))
    return items


def pick_quick(items: list[Item]) -> list[Item]:
    """Up to two files per class: the smallest and the median one by size."""
    by_class: dict[str, list[Item]] = {}
    for it in items:
        by_class.setdefault(it.cls, []).append(it)
    keep = []
    for cls_items in by_class.values():
        s = sorted(cls_items, key=lambda i: (i.size, i.name))
        chosen = {id(s[0]): s[0], id(s[len(s) // 2]): s[len(s) // 2]}
        keep.extend(i for i in cls_items if id(i) in chosen)
    return keep


def build_concat(items: list[Item], out: Path) -> Item:
    with open(out, "wb") as w:
        for it in items:
            with open(it.path, "rb") as r:
                shutil.copyfileobj(r, w, 1 << 20)
    return Item("concat", out.name, out, out.stat().st_size,
                f"all {len(items)} corpus files concatenated in manifest order")


def make_worst(dest: Path, scale: float) -> list[Item]:
    """Generated inputs that stress the match finder or the coder."""
    dest.mkdir(parents=True, exist_ok=True)
    big = max(BLOCK, int(20 * MiB * scale))
    nrec = max(16, int(10 * MiB * scale) // 64)
    prefix = b"The quick brown fox jumps over the lazy "
    assert len(prefix) == 40
    out: list[Item] = []

    def emit(name: str, desc: str, chunks):
        p = dest / name
        with open(p, "wb") as f:
            for c in chunks:
                f.write(c)
        out.append(Item("worst", name, p, p.stat().st_size, desc))

    def zeros():
        left = big
        while left:
            n = min(left, MiB)
            yield bytes(n)
            left -= n

    def phrase():
        unit = b"The rain in Spain stays mainly in the plain. "
        block = unit * (MiB // len(unit) + 1)
        left = big
        while left:
            n = min(left, len(block))
            yield block[:n]
            left -= n

    def rand():
        rng = random.Random(0x6B6F7276)
        left = big
        while left:
            n = min(left, MiB)
            yield rng.randbytes(n)
            left -= n

    def records(suffixes):
        batch = []
        for s in suffixes:
            batch.append(prefix + s)
            if len(batch) == 4096:
                yield b"".join(batch)
                batch = []
        if batch:
            yield b"".join(batch)

    def sorted_suffixes():
        rng = random.Random(20240611)
        letters = "abcdefghijklmnopqrstuvwxyz"
        seen: set[str] = set()
        while len(seen) < nrec:
            seen.add("".join(rng.choices(letters, k=23)))
        return [s.encode() + b"\n" for s in sorted(seen)]

    emit("zeros.bin", f"{big} zero bytes", zeros())
    emit("phrase.txt", f"a 45-byte phrase repeated to {big} bytes", phrase())
    emit("random.bin", f"{big} random bytes (fixed seed)", rand())
    emit("recdec.txt", f"{nrec} 64-byte records: shared 40-byte prefix, rising decimal counter (23 digits)",
         records(b"%023d\n" % i for i in range(nrec)))
    emit("recbe.bin", f"{nrec} 64-byte records: shared 40-byte prefix, rising 24-byte big-endian counter",
         records(i.to_bytes(24, "big") for i in range(nrec)))
    emit("recsort.txt", f"{nrec} 64-byte records: shared 40-byte prefix, distinct random suffixes sorted ascending",
         records(sorted_suffixes()))
    return out


# --------------------------------------------------------------- running


class Meter:
    """Starts one child and measures its wall time and peak resident memory.

    A child created by fork (or vfork) starts with the parent's memory
    high-water mark, and Linux carries that mark across exec into the child's
    rusage.  So os.wait4 on a child of this (large) Python process reports at
    least this process's own peak.  GNU time forks the tool from its own tiny
    image and reports the tool's real peak, so it is used when present;
    otherwise the wait4 figure is kept and flagged as an upper bound.
    """

    def __init__(self, work: Path):
        self.work = work
        self.gnu_time = None
        t = shutil.which("time") or "/usr/bin/time"
        try:
            p = subprocess.run([t, "--version"], capture_output=True, text=True, timeout=10)
            if "GNU" in (p.stdout + p.stderr):
                self.gnu_time = t
        except (OSError, subprocess.TimeoutExpired):
            pass
        self.method = ("GNU time %M (the tool's own peak)" if self.gnu_time else
                       "os.wait4 ru_maxrss (upper bound: includes the runner's own memory, inherited at fork)")
        self.floor_kib = 0
        true = shutil.which("true") or "/bin/true"
        r = self.run([true], work, subprocess.DEVNULL, subprocess.DEVNULL, 30)
        self.floor_kib = r["rss_kib"]

    def run(self, argv: list[str], cwd: Path, stdout, stderr, timeout: float, stdin=subprocess.DEVNULL) -> dict:
        rss_file = self.work / "rss.txt"
        full = argv
        if self.gnu_time:
            rss_file.unlink(missing_ok=True)
            full = [self.gnu_time, "-f", "%M", "-o", str(rss_file), "--"] + argv
        t0 = time.perf_counter()
        try:
            p = subprocess.Popen(full, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                                 start_new_session=True)
        except OSError as e:
            return {"ok": False, "error": f"cannot start: {e}", "time": 0.0, "rss_kib": 0}
        timed_out = threading.Event()

        def kill():
            timed_out.set()
            try:
                os.killpg(p.pid, 9)
            except OSError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            _, status, ru = os.wait4(p.pid, 0)
        except BaseException:
            kill()
            p.wait()
            raise
        finally:
            timer.cancel()
        elapsed = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        rss = ru.ru_maxrss
        if self.gnu_time:
            try:
                rss = int(rss_file.read_text().split()[-1])
            except (OSError, ValueError, IndexError):
                rss = 0
        r = {"ok": True, "time": elapsed, "rss_kib": rss, "rc": p.returncode}
        if timed_out.is_set():
            r.update(ok=False, error=f"killed after {timeout:g} s")
        elif p.returncode != 0:
            r.update(ok=False, error=f"exit status {p.returncode}")
        return r


def tail(path: Path, n: int = 300) -> str:
    try:
        data = path.read_bytes()
    except OSError:
        return ""
    return data[-n:].decode("utf-8", "replace").strip()


def run_korvelin(meter: Meter, binary: Path, item: Item, work: Path, timeout: float) -> dict:
    kdir = work / "k"
    if kdir.exists():
        shutil.rmtree(kdir)
    kdir.mkdir()
    so, se = work / "k.stdout", work / "k.stderr"
    with open(so, "wb") as fo, open(se, "wb") as fe:
        r = meter.run([str(binary), str(item.path.resolve())], kdir, fo, fe, timeout)
    made = sorted(os.listdir(kdir))
    try:
        if not r["ok"]:
            msg = tail(se)
            if msg:
                r["error"] += f": {msg}"
            return r
        if len(made) != 1:
            r.update(ok=False, error=f"expected one new file in the working directory, found {len(made)}: {made[:5]}")
            return r
        out = kdir / made[0]
        size = out.stat().st_size
        with open(out, "rb") as f:
            head = f.read(2)
        r.update(size=size, out_name=made[0])
        if size % BLOCK:
            r.update(ok=False, error=f"{made[0]}: length {size} is not a multiple of {BLOCK}")
        elif head != b"\x76\xfd":
            r.update(ok=False, error=f"{made[0]}: starts with {head.hex(' ').upper() or 'nothing'}, not 76 FD")
        stdout = so.read_bytes().decode("latin-1")
        r["progress_ok"] = f"--> {made[0]}" in stdout
        return r
    finally:
        shutil.rmtree(kdir, ignore_errors=True)


def run_peer(meter: Meter, argv: list[str], item: Item, work: Path, timeout: float, stdin: bool) -> dict:
    out, se = work / "peer.out", work / "peer.stderr"
    try:
        with open(out, "wb") as fo, open(se, "wb") as fe:
            if stdin:
                with open(item.path, "rb") as fi:
                    r = meter.run(argv, work, fo, fe, timeout, stdin=fi)
            else:
                r = meter.run(argv + [str(item.path.resolve())], work, fo, fe, timeout)
        if r["ok"]:
            r["size"] = out.stat().st_size
        else:
            msg = tail(se)
            if msg:
                r["error"] += f": {msg}"
        return r
    finally:
        out.unlink(missing_ok=True)


def warm(path: Path) -> None:
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


# --------------------------------------------------------------- results


def per_tool(item: Item, tool: str) -> dict | None:
    """Median time, size and peak RSS of one tool on one input, or None."""
    runs = item.runs.get(tool, [])
    if not runs or not all(r["ok"] for r in runs):
        return None
    sizes = {r["size"] for r in runs}
    return {
        "time": statistics.median(r["time"] for r in runs),
        "size": max(sizes),
        "sizes_vary": len(sizes) > 1,
        "rss_kib": max(r["rss_kib"] for r in runs),
    }


def summarize(items: list[Item], tools: list[str]) -> dict:
    ok_items, bad_items = [], []
    for it in items:
        (ok_items if all(per_tool(it, t) for t in tools) else bad_items).append(it)
    s: dict = {"files": len(items), "files_ok": len(ok_items),
               "failed": [f"{it.cls}/{it.name}" for it in bad_items],
               "bytes_in": sum(it.size for it in ok_items), "tools": {}}
    if not ok_items:
        return s
    for t in tools:
        stats = [per_tool(it, t) for it in ok_items]
        tt = sum(x["time"] for x in stats)
        out = sum(x["size"] for x in stats)
        s["tools"][t] = {
            "time": tt,
            "mb_per_s": s["bytes_in"] / tt / MB if tt > 0 else None,
            "bytes_out": out,
            "out_per_in": out / s["bytes_in"],
            "peak_rss_kib": max(x["rss_kib"] for x in stats),
        }
    k = s["tools"].get(KORVELIN)
    if k:
        for t, v in s["tools"].items():
            v["korvelin_speed_ratio"] = v["time"] / k["time"] if k["time"] > 0 else None
            v["korvelin_size_ratio"] = k["bytes_out"] / v["bytes_out"] if v["bytes_out"] else None
    return s


def print_table(title: str, s: dict, tools: list[str], out=sys.stdout) -> None:
    note = "all ok" if not s["failed"] else f"{len(s['failed'])} left out, see failures"
    print(f"\n== {title}: {s['files_ok']}/{s['files']} files, {s['bytes_in'] / MB:.2f} MB ({note})", file=out)
    if not s["tools"]:
        print("   (nothing measured)", file=out)
        return
    print(f"   {'tool':<10} {'MB/s':>9} {'out/in':>8} {'k speed':>9} {'k size':>8} {'peak RSS':>10}", file=out)
    for t in tools:
        v = s["tools"].get(t)
        if not v:
            continue
        ks = v.get("korvelin_speed_ratio")
        kz = v.get("korvelin_size_ratio")
        ks = "-" if t == KORVELIN or ks is None else f"{ks:.2f}x"
        kz = "-" if t == KORVELIN or kz is None else f"{kz:.3f}"
        mbps = "-" if v["mb_per_s"] is None else f"{v['mb_per_s']:.2f}"
        print(f"   {t:<10} {mbps:>9} {100 * v['out_per_in']:>7.2f}% {ks:>9} {kz:>8} "
              f"{v['peak_rss_kib'] / 1024:>6.1f} MiB", file=out)


def tool_version(argv0: str) -> str:
    try:
        p = subprocess.run([argv0, "--version"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    text = (p.stdout or p.stderr).strip().splitlines()
    return text[0] if text else "?"


def sha256(path: Path) -> str:
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


# --------------------------------------------------------------- main


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--korvelin", type=Path, default=HERE.parent / "build/default/korvelin",
                    help="packer binary (default: ../build/default/korvelin next to this script)")
    ap.add_argument("--corpus", type=Path, default=HERE / "corpus", help="corpus directory (default: bench/corpus)")
    ap.add_argument("--runs", type=int, default=3, help="repetitions per tool and input (default 3)")
    ap.add_argument("--filter", action="append", default=[], metavar="CLASS",
                    help="only these classes (repeatable or comma-separated); 'concat' and 'worst' count as classes")
    ap.add_argument("--quick", action="store_true",
                    help="one run, two files per class, worst cases at 1/10 size, no concatenated corpus")
    ap.add_argument("--per-file", action="store_true", help="print a table for every input, not only per class")
    ap.add_argument("--timeout", type=float, default=900, help="seconds before one run is killed (default 900)")
    ap.add_argument("--tmpdir", type=Path, default=None, help="where the scratch directory goes")
    ap.add_argument("--json", type=Path, default=None, help="results file (default: bench/results/run-<time>.json)")
    args = ap.parse_args()
    if args.quick:
        args.runs = 1
    if args.runs < 1:
        ap.error("--runs must be at least 1")
    wanted = {c.strip() for f in args.filter for c in f.split(",") if c.strip()}

    def selected(cls: str) -> bool:
        return not wanted or cls in wanted

    binary = args.korvelin.resolve()
    if not (binary.is_file() and os.access(binary, os.X_OK)):
        print(f"error: no korvelin binary at {binary}\n"
              f"       build it (cmake --workflow --preset default) or pass --korvelin PATH", file=sys.stderr)
        return 2

    peers = []
    for name, argv in PEERS:
        if shutil.which(argv[0]):
            peers.append((name, argv))
        else:
            print(f"warning: {argv[0]} not found, leaving out '{name}'", file=sys.stderr)
    tools = [KORVELIN] + [n for n, _ in peers]
    peer_argv = dict(peers)

    # Corpus files.
    corpus_items: list[Item] = []
    manifest = args.corpus / "MANIFEST.tsv"
    need_corpus = not wanted or (wanted - {"worst"})
    if manifest.exists():
        corpus_items = read_manifest(args.corpus)
    elif need_corpus:
        print(f"error: {manifest} not found; run bench/make_corpus.sh first "
              f"(or --filter worst to run the generated cases only)", file=sys.stderr)
        return 2
    known = {it.cls for it in corpus_items} | {"concat", "worst"}
    for c in sorted(wanted - known):
        print(f"warning: no class '{c}' (known: {', '.join(sorted(known))})", file=sys.stderr)

    skipped: list[dict] = []
    usable: list[Item] = []
    for it in corpus_items:
        why = refusal(it.path) if it.path.exists() else "missing"
        if why:
            skipped.append({"class": it.cls, "file": it.name, "reason": why})
        else:
            usable.append(it)

    scratch = Path(tempfile.mkdtemp(prefix="korvelin-bench.", dir=args.tmpdir))
    started = _dt.datetime.now(_dt.timezone.utc)
    load_before = os.getloadavg()
    interrupted = False
    items: list[Item] = []
    try:
        work = scratch / "work"
        work.mkdir()
        # Run a private copy, so that a rebuild during a long run changes nothing.
        kcopy = scratch / "bin" / binary.name
        kcopy.parent.mkdir()
        shutil.copy2(binary, kcopy)
        ksha = sha256(kcopy)
        meter = Meter(work)
        if not meter.gnu_time:
            print("warning: GNU time not found; peak RSS figures are upper bounds that include "
                  f"the runner's own memory (floor {meter.floor_kib / 1024:.1f} MiB)", file=sys.stderr)
        items = [it for it in usable if selected(it.cls)]
        if args.quick:
            items = pick_quick(items)
        if selected("concat") and not args.quick and usable:
            print(f"building the concatenated corpus ({len(usable)} files) ...", file=sys.stderr)
            items.append(build_concat(usable, scratch / "corpus.cat"))
        if selected("worst"):
            print("generating worst cases ...", file=sys.stderr)
            for it in make_worst(scratch / "worst", 0.1 if args.quick else 1.0):
                why = refusal(it.path)
                if why:
                    skipped.append({"class": it.cls, "file": it.name, "reason": why})
                else:
                    items.append(it)
        for s in skipped:
            print(f"skipped {s['class']}/{s['file']}: {s['reason']}", file=sys.stderr)
        if not items:
            print("error: nothing to run", file=sys.stderr)
            return 2

        total_bytes = sum(it.size for it in items)
        print(f"{len(items)} inputs, {total_bytes / MB:.1f} MB, {len(tools)} tools, {args.runs} run(s) each",
              file=sys.stderr)
        for n, it in enumerate(items, 1):
            warm(it.path)
            for rep in range(args.runs):
                order = tools[rep % len(tools):] + tools[:rep % len(tools)]
                for t in order:
                    if t == KORVELIN:
                        r = run_korvelin(meter, kcopy, it, work, args.timeout)
                    else:
                        r = run_peer(meter, peer_argv[t], it, work, args.timeout, t in FROM_STDIN)
                    it.runs.setdefault(t, []).append(r)
            k = per_tool(it, KORVELIN)
            kdesc = (f"korvelin {it.size / k['time'] / MB:7.2f} MB/s, {100 * k['size'] / it.size:6.2f}%"
                     if k else "korvelin FAILED: "
                     + next((r.get("error", "?") for r in it.runs[KORVELIN] if not r["ok"]), "?"))
            print(f"[{n:3d}/{len(items)}] {it.cls + '/' + it.name:<24} {it.size / MB:8.3f} MB  {kdesc}",
                  file=sys.stderr)
    except KeyboardInterrupt:
        interrupted = True
        print("\ninterrupted; reporting what has been measured", file=sys.stderr)
        items = [it for it in items if it.runs and all(len(it.runs.get(t, [])) == args.runs for t in tools)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    load_after = os.getloadavg()

    # Tables.
    classes: list[str] = []
    for it in items:
        if it.cls not in classes:
            classes.append(it.cls)
    corpus_classes = [c for c in classes if c not in ("concat", "worst")]
    summary: dict[str, dict] = {}
    print(f"\nkorvelin {binary} (sha256 {ksha[:12]}); {args.runs} run(s) per tool; load average {load_before[0]:.1f} -> {load_after[0]:.1f}")
    print("MB/s = input MB (10^6 bytes) / summed median times; out/in = packed size / input size;")
    print("k speed = korvelin MB/s / tool MB/s; k size = korvelin output / tool output (below 1: korvelin smaller)")
    print(f"peak RSS = max over the inputs, via {meter.method}; a run of /bin/true shows {meter.floor_kib / 1024:.1f} MiB")
    for c in classes:
        its = [it for it in items if it.cls == c]
        summary[c] = summarize(its, tools)
        print_table(c, summary[c], tools)
        if args.per_file or c == "worst":
            for it in its:
                print_table(f"{c}/{it.name}", summarize([it], tools), tools)
    if corpus_classes:
        summary["total"] = summarize([it for it in items if it.cls in corpus_classes], tools)
        print_table("total (corpus files, each packed on its own)", summary["total"], tools)

    # Failures and oddities.
    failures = []
    for it in items:
        for t in tools:
            for i, r in enumerate(it.runs.get(t, [])):
                if not r["ok"]:
                    failures.append({"class": it.cls, "file": it.name, "tool": t, "run": i + 1,
                                     "error": r.get("error", "?")})
                    break
    warnings = []
    for it in items:
        k = per_tool(it, KORVELIN)
        if k and k["sizes_vary"]:
            warnings.append(f"{it.cls}/{it.name}: korvelin output size differs between runs")
        kr = it.runs.get(KORVELIN, [])
        if any(r.get("ok") and not r.get("progress_ok", True) for r in kr):
            warnings.append(f"{it.cls}/{it.name}: korvelin's stdout lacks '--> {kr[0].get('out_name')}'")
    if skipped:
        print("\nskipped inputs:")
        for s in skipped:
            print(f"   {s['class']}/{s['file']}: {s['reason']}")
    if failures:
        print("\nFAILURES:")
        for f in failures:
            print(f"   {f['tool']:<10} {f['class']}/{f['file']} (run {f['run']}): {f['error']}")
    for w in warnings:
        print(f"warning: {w}")

    # JSON.
    result = {
        "started": started.isoformat(timespec="seconds"),
        "finished": _dt.datetime.now(_dt.timezone.utc).isoformat(timespec="seconds"),
        "interrupted": interrupted,
        "host": {"node": platform.node(), "system": platform.platform(), "cpus": os.cpu_count(),
                 "python": platform.python_version(), "load_before": load_before, "load_after": load_after},
        "rss_method": meter.method,
        "rss_floor_kib": meter.floor_kib,
        "args": {"runs": args.runs, "quick": args.quick, "filter": sorted(wanted), "timeout": args.timeout},
        "korvelin": {"path": str(binary), "sha256": ksha},
        "peers": {n: {"argv": a, "input": "stdin" if n in FROM_STDIN else "named", "version": tool_version(a[0])}
                  for n, a in peers},
        "inputs": [{"class": it.cls, "file": it.name, "size": it.size, "source": it.source,
                    "runs": it.runs} for it in items],
        "summary": summary,
        "skipped": skipped,
        "failures": failures,
        "warnings": warnings,
    }
    dest = args.json or HERE / "results" / f"run-{started.strftime('%Y%m%d-%H%M%S')}.json"
    dest.parent.mkdir(parents=True, exist_ok=True)
    with open(dest, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
        f.write("\n")
    print(f"\nresults: {dest}")
    return 1 if failures or interrupted else 0


if __name__ == "__main__":
    sys.exit(main())
