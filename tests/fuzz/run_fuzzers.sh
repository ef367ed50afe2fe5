#!/usr/bin/env bash
# Builds the libFuzzer binaries with clang (the whole project instrumented,
# under ASan and UBSan) and runs each fuzzer for a bounded time on a scratch
# copy of its seeds. Exits non-zero when any fuzzer finds a crash, a leak, a
# hang or a broken invariant; the input that did it is kept in
# BUILD_DIR/fuzz-artifacts/TARGET/.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET] [WORKERS]
#
# SECONDS_PER_TARGET defaults to 60; WORKERS > 1 runs that many fuzzing
# processes per target side by side (libFuzzer's -fork).
#
# Environment, for longer runs by hand:
#   FUZZ_TARGETS      the targets to run, separated by blanks (default: all)
#   FUZZ_MAX_LEN      the longest input for every target (default: per target)
#   FUZZ_CMAKE_ARGS   more configure arguments, e.g. -DKORVELIN_PORTABLE_DESCENT=ON
#   FUZZ_CXX          the compiler (default clang++), e.g. clang++-19; a clang
#                     with its version's libclang-rt-N-dev
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default: every processor)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS_PER_TARGET] [WORKERS]}
seconds=${2:-60}
workers=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
read -r -a targets <<<"${FUZZ_TARGETS:-encoder names differential context}"

# Longer than libFuzzer's default of 4096, so that inputs can outgrow the
# 2048-byte window several times and reach the coder's rebuild at 0x8000.
# The differential target runs the slow reference model on every input: under
# the sanitizers an 8192-byte input takes about 30 ms as noise and 125 ms as
# blank and zero runs (65536 bytes of runs: a second). 8192 still spans four
# laps of the ring and keeps the fuzzer near 40 executions a second; the
# context target runs the model too, on inputs of the same length.
declare -A max_len=([encoder]=65536 [names]=512 [differential]=8192 [context]=8192)

read -r -a cmake_args <<<"${FUZZ_CMAKE_ARGS:-}"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DCMAKE_BUILD_TYPE=Debug -DKORVELIN_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  "${cmake_args[@]}" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]/%/_fuzzer}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  corpus="$scratch/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp "$here/seeds/$target"/* "$corpus/"
  log="$build/fuzz-$target.log"
  echo "== fuzzing $target for ${seconds}s (workers: $workers; log: $log)"
  options=(-max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-${max_len[$target]}}" -timeout=30 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  if [ "$workers" -gt 1 ]; then options+=(-fork="$workers"); fi
  status=0
  "$build/tests/fuzz/${target}_fuzzer" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  # -fork mode reports its totals on its own "FUZZ-" lines rather than in final stats.
  runs=$(awk '/^stat::number_of_executed_units:/ {n = $2} /^#[0-9]+: cov:/ {f = substr($1, 2) + 0}
              END {print n ? n : f + 0}' "$log")
  echo "   $target: status $status, $runs executions, corpus $(ls "$corpus" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$log" | head -20 || true
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing found nothing"
