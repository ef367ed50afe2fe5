#!/usr/bin/python3
"""Builds of the command against gzip -6 on the whole corpus, round by round.

    bench/against_gzip.py [--runs 4] [--rounds 5] [--corpus DIR] NAME=BINARY...
    bench/against_gzip.py gxx=build/gxx/korvelin clang19=build/default/korvelin

A round packs every corpus file once with gzip -6 and once with every build,
the order rotated from file to file, so that a busy spell on the machine
falls on all of them; each process is timed from start to exit. Per round it
prints gzip's total time over each build's: above 1, that build packed the
corpus faster. Every run of a build must exit 0 and leave exactly one file,
or the whole run stops. Pin it to an idle processor (taskset -c N): its
children inherit that.
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def corpus_files(corpus):
    return sorted(f for d in sorted(corpus.iterdir()) if d.is_dir() and not d.name.startswith(('_', '.'))
                  for f in d.iterdir() if f.is_file())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--runs', type=int, default=4)
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--corpus', type=Path, default=HERE / 'corpus')
    ap.add_argument('builds', nargs='+', metavar='NAME=BINARY')
    args = ap.parse_args()
    files = corpus_files(args.corpus)
    if not files:
        sys.exit(f'no files under {args.corpus}: run bench/make_corpus.sh')

    scratch = Path(tempfile.mkdtemp())
    out_dir = scratch / 'out'
    out_dir.mkdir()
    # Private copies, so that a rebuild during the run does no harm.
    builds = {}
    for given in args.builds:
        name, _, binary = given.partition('=')
        builds[name] = scratch / name
        shutil.copy(binary, builds[name])

    def gzip(path):
        with open(scratch / 'gzip.out', 'wb') as out:
            start = time.perf_counter()
            subprocess.run(['gzip', '-6', '-c', str(path)], stdout=out, check=True)
            return time.perf_counter() - start

    def build(name, path):
        start = time.perf_counter()
        done = subprocess.run([str(builds[name]), str(path)], cwd=out_dir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        made = list(out_dir.iterdir())
        if done.returncode != 0 or len(made) != 1:
            sys.exit(f'{name} on {path}: status {done.returncode}, {len(made)} files: {done.stderr.decode()}')
        made[0].unlink()
        return seconds

    tools = ['gzip', *builds]
    try:
        for path in files:
            path.read_bytes()  # into the page cache
        for run in range(args.runs):
            rounds = []
            for round_ in range(args.rounds):
                total = dict.fromkeys(tools, 0.0)
                for i, path in enumerate(files):
                    turn = (i + round_) % len(tools)
                    for tool in tools[turn:] + tools[:turn]:
                        total[tool] += gzip(path) if tool == 'gzip' else build(tool, path)
                rounds.append(' '.join(f'{name} {total["gzip"] / total[name]:.3f}' for name in builds))
            print(f'run {run + 1}: ' + ' | '.join(rounds), flush=True)
    finally:
        shutil.rmtree(scratch)


if __name__ == '__main__':
    main()
