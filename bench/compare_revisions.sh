#!/usr/bin/env bash
# Times two revisions of the encoder in one process (see compare_revisions.cpp).
#
#   bench/compare_revisions.sh OLD NEW [REPETITIONS] PATH...
#
# OLD and NEW are git revisions, or "." for the working tree. Their src/lzh
# is copied into a scratch folder, put into the namespaces lzh_old and
# lzh_new, and built with g++ -O3 (the release build's flags) into one
# binary beside src/io and the public header of the working tree. That
# rewriting expects src/lzh to open its namespace as `namespace
# korvelin::lzh {` and to include its own headers as "lzh/...". REPETITIONS
# defaults to 5.
#
# Environment:
#   KORVELIN_BENCH_CPU       the processor the binary is pinned to with taskset
#                            (default: the last one); on a shared machine, name
#                            an idle one. "none" runs it unpinned.
#   KORVELIN_BENCH_CXXFLAGS  more compiler flags for both revisions, for
#                            example -DKORVELIN_PORTABLE_DESCENT.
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

copy() {  # copy REVISION NAME
  mkdir -p "$scratch/$2"
  if [[ $1 == . ]]; then
    cp "$root"/src/lzh/* "$scratch/$2/"
  else
    git -C "$root" archive "$1" src/lzh | tar -x -C "$scratch/$2" --strip-components=2
  fi
  sed -i -e "s/namespace korvelin::lzh\b/namespace korvelin::lzh_$2/" \
    -e "s/\blzh::/lzh_$2::/g" -e 's|#include "lzh/|#include "|' "$scratch/$2"/*
}
copy "$old" old
copy "$new" new

version_dir=$(find "$root/build" -name korvelin_version.h -path '*include*' -printf '%h\n' 2>/dev/null | head -1)
extra=()
[[ -n $version_dir ]] && extra=(-I"$(dirname "$version_dir")")
read -r -a more_flags <<<"${KORVELIN_BENCH_CXXFLAGS:-}"
g++ -std=c++20 -O3 -DNDEBUG "${more_flags[@]}" -I"$scratch" -I"$root/src" -I"$root/include" "${extra[@]}" \
  "$here/compare_revisions.cpp" "$scratch"/old/*.cpp "$scratch"/new/*.cpp \
  "$root/src/io/channels.cpp" "$root/src/io/memory_stream.cpp" -o "$scratch/compare_revisions"

cpu=${KORVELIN_BENCH_CPU:-$(($(nproc) - 1))}
pin=()
[[ $cpu != none ]] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$scratch/compare_revisions" "$repetitions" "$@"
