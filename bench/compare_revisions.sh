#!/usr/bin/env bash
# Times two revisions of the library in one process (see compare_revisions.cpp),
# or one revision built with two compilers.
#
#   bench/compare_revisions.sh OLD NEW [REPETITIONS] PATH...
#   KORVELIN_BENCH_NEW_CXX=clang++-19 bench/compare_revisions.sh . . 5 bench/corpus
#
# OLD and NEW are git revisions, or "." for the working tree. Each is
# exported into a scratch folder and its shared library built there in a
# Release build (the release build's flags, the command and tests left out);
# one driver loads both and calls their korvelin_pack_buffer in turn.
# REPETITIONS defaults to 5.
#
# Environment:
#   KORVELIN_BENCH_CPU       the processor the binary is pinned to with taskset
#                            (default: the last one); on a shared machine, name
#                            an idle one. "none" runs it unpinned.
#   KORVELIN_BENCH_CXXFLAGS  more compiler flags for both revisions, for
#                            example -DKORVELIN_PORTABLE_DESCENT.
#   KORVELIN_BENCH_OLD_CXX, KORVELIN_BENCH_NEW_CXX
#                            the compiler of each (default g++).
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default: every processor).
set -euo pipefail

old=${1:?usage: $0 OLD NEW [REPETITIONS] PATH...}
new=${2:?usage: $0 OLD NEW [REPETITIONS] PATH...}
shift 2
repetitions=5
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  repetitions=$1
  shift
fi
(($# > 0)) || { echo "usage: $0 OLD NEW [REPETITIONS] PATH..." >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build() {  # build REVISION NAME COMPILER: its libkorvelin.so into $scratch/NAME.so
  local source=$scratch/$2-source
  mkdir -p "$source"
  if [[ $1 == . ]]; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$source")
  else
    git -C "$root" archive "$1" | tar -x -C "$source"
  fi
  cmake -S "$source" -B "$scratch/$2-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$3" \
    -DKORVELIN_BUILD_TESTS=OFF -DKORVELIN_BUILD_EXAMPLES=OFF "-DCMAKE_CXX_FLAGS=${KORVELIN_BENCH_CXXFLAGS:-}" >/dev/null
  cmake --build "$scratch/$2-build" --target korvelin_shared -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
  cp -L "$(find "$scratch/$2-build" -maxdepth 1 -name 'libkorvelin.so.*.*' | head -1)" "$scratch/$2.so"
}
build "$old" old "${KORVELIN_BENCH_OLD_CXX:-g++}"
build "$new" new "${KORVELIN_BENCH_NEW_CXX:-g++}"

g++ -std=c++20 -O2 -I"$root/include" -I"$scratch/new-build/include" "$here/compare_revisions.cpp" -ldl \
  -o "$scratch/compare_revisions"

cpu=${KORVELIN_BENCH_CPU:-$(($(nproc) - 1))}
pin=()
[[ $cpu != none ]] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$scratch/compare_revisions" "$scratch/old.so" "$scratch/new.so" "$repetitions" "$@"
