#!/usr/bin/env bash
# Fails on any clang-format difference or clang-tidy finding in the given
# directories, using .clang-format and .clang-tidy at the top of the
# checkout. By default clang-format checks src/, include/, tests/ and
# tools/, and clang-tidy src/, include/ and tools/ (never the tests).
# Changes nothing; it only reports.
#
#   tools/check_style.sh                  both checks on their default directories
#   tools/check_style.sh --format-only    clang-format alone (no build needed)
#   tools/check_style.sh -p build/default an existing build's compile_commands.json
#   tools/check_style.sh src/lzh tests    only these directories or files
#   tools/check_style.sh --tidy-only -p build/windows --extra-arg=--target=x86_64-w64-mingw32 ...
#                                         another host's build; --extra-arg goes to clang-tidy
#
# clang-tidy checks the translation units that the compile database builds:
# a host's half of the command (file_stream_windows.cpp, say) is checked
# with that host's build and left out, with a note, with any other.
#
# Without -p, clang-tidy takes its compile database from build/style, which
# is configured on first use (CMAKE_EXPORT_COMPILE_COMMANDS=ON, examples
# but no tests, and the command untrained: the trained engine's compile
# lines name a profile that only a build makes). Environment: CLANG_FORMAT and CLANG_TIDY name the tools
# (default clang-format and clang-tidy), JOBS the number of clang-tidy processes.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
do_format=1
do_tidy=1
extra_args=()
paths=()
while [ $# -gt 0 ]; do
  case "$1" in
    -p) build="$2"; shift 2 ;;
    -p*) build="${1#-p}"; shift ;;
    --format-only) do_tidy=0; shift ;;
    --tidy-only) do_format=0; shift ;;
    --extra-arg=*) extra_args+=("$1"); shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check_style: unknown option $1" >&2; exit 2 ;;
    *) paths+=("$1"); shift ;;
  esac
done
[ ${#paths[@]} -gt 0 ] || paths=(src include tests tools)

clang_format="${CLANG_FORMAT:-clang-format}"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"

cd "$root"
mapfile -t files < <(find "${paths[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' \) | LC_ALL=C sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "check_style: no C++ files under ${paths[*]}" >&2
  exit 2
fi
status=0

if [ "$do_format" = 1 ]; then
  command -v "$clang_format" >/dev/null || { echo "check_style: $clang_format not found" >&2; exit 2; }
  differ=0
  for f in "${files[@]}"; do
    if ! "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - ; then
      differ=$((differ + 1))
    fi
  done
  echo "== clang-format: $differ of ${#files[@]} files differ"
  [ "$differ" -eq 0 ] || status=1
fi

if [ "$do_tidy" = 1 ]; then
  command -v "$clang_tidy" >/dev/null || { echo "check_style: $clang_tidy not found" >&2; exit 2; }
  if [ -z "$build" ]; then
    build="$root/build/style"
    if [ ! -f "$build/compile_commands.json" ]; then
      cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DKORVELIN_BUILD_TESTS=OFF -DKORVELIN_BUILD_EXAMPLES=ON -DKORVELIN_PGO=OFF >/dev/null
    fi
  fi
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "check_style: no $build/compile_commands.json; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 2
  fi
  # The translation units; headers are checked through them, and only the
  # project's own headers report.
  sources=()
  built="$(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed 's/^"file": *"//; s/"$//')"
  for f in "${files[@]}"; do
    case "$f" in
      tests/* | ./tests/*) ;;
      *.cpp)
        if printf '%s\n' "$built" | grep -qxF "$root/${f#./}"; then
          sources+=("$f")
        else
          echo "check_style: $f is not built by $build; clang-tidy leaves it out"
        fi
        ;;
    esac
  done
  # shellcheck disable=SC2016  # the $ is a character to escape, not an expansion
  header_filter="^$(printf '%s' "$root" | sed 's/[.[\*^$()+?{}|]/\\&/g')/(src|include)/"
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  tidy_rc=0
  if [ ${#sources[@]} -gt 0 ]; then
    printf '%s\0' "${sources[@]}" |
      xargs -0 -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet --header-filter="$header_filter" \
        --extra-arg=-Wno-unknown-warning-option ${extra_args[@]+"${extra_args[@]}"} >"$log" 2>/dev/null || tidy_rc=$?
  fi
  # A header included by several files reports once per file: count it once.
  findings="$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$log" | LC_ALL=C sort -u || true)"
  count=0
  [ -z "$findings" ] || count="$(printf '%s\n' "$findings" | wc -l)"
  if [ "$count" -gt 0 ]; then
    printf '%s\n' "$findings" | sed "s|^$root/||"
    status=1
  elif [ "$tidy_rc" -ne 0 ]; then
    cat "$log"
    echo "check_style: clang-tidy failed (status $tidy_rc)" >&2
    status=1
  fi
  echo "== clang-tidy: $count findings in ${#sources[@]} translation units (compile database: $build)"
fi

exit "$status"
