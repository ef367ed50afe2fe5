#!/usr/bin/env bash
# Checks a Windows build against a Linux one:
#   1. korvelin.exe under Wine packs every file of the benchmark corpus into
#      the same bytes as the Linux command, with the same status and the
#      same progress line (its newlines in CR LF);
#   2. `cpack -G ZIP` gives korvelin-<version>-win64.zip holding korvelin.exe,
#      README.md, CHANGELOG.md, format.md and korvelin.txt, and nothing else.
#
#   tools/check_windows_build.sh [LINUX_BUILD] [WINDOWS_BUILD] [CORPUS]
#   (defaults: build/default build/windows bench/corpus)
#
# Both builds must be built already (cmake --workflow --preset default, and
# --preset windows). The corpus comes from bench/make_corpus.sh, which needs
# the network; without it the first check is skipped, and says so. Wine runs
# in the Windows build's scratch prefix.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "${1:-$root/build/default}" && pwd)"
windows_build="$(cd "${2:-$root/build/windows}" && pwd)"
corpus="${3:-$root/bench/corpus}"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$windows_build/CMakeCache.txt"; }
wine="$(cache_value KORVELIN_WINE)"
version="$(cache_value CMAKE_PROJECT_VERSION)"
linux_exe="$linux_build/korvelin"
windows_exe="$windows_build/korvelin.exe"
for f in "$linux_exe" "$windows_exe" "$wine"; do
  [ -e "$f" ] || { echo "check_windows_build: $f is missing" >&2; exit 2; }
done
WINEPREFIX="$(cache_value KORVELIN_WINEPREFIX)"
export WINEPREFIX WINEDEBUG=-all
# As the tests run it: a fixed address layout, which Wine without its
# preloader needs to start every time (cmake/toolchain-mingw-w64.cmake).
fixed_layout=""
if command -v setarch >/dev/null; then fixed_layout="setarch x86_64 -R"; fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
failures=0

echo "== the corpus through both commands"
started=$SECONDS
count=0
bytes=0
manifest="$corpus/MANIFEST.tsv"
if [ ! -f "$manifest" ]; then
  echo "no $manifest (bench/make_corpus.sh builds the corpus): skipped"
  manifest=/dev/null
fi
# Each file in a fresh pair of directories: two files of one 8.3 name must not meet.
while IFS=$'\t' read -r class file _; do
  [ "$class" = class ] && continue
  input="$corpus/$class/$file"
  rm -rf "$scratch/linux" "$scratch/windows"
  mkdir "$scratch/linux" "$scratch/windows"
  linux_status=0
  (cd "$scratch/linux" && "$linux_exe" "$input" >../linux.out 2>../linux.err) || linux_status=$?
  windows_status=0
  # Wine takes the Unix path as a path from the root of drive Z:, which is /.
  (cd "$scratch/windows" && $fixed_layout "$wine" "$windows_exe" "$input" >../windows.out 2>../windows.err) ||
    windows_status=$?
  sed 's/$/\r/' "$scratch/linux.out" >"$scratch/linux.crlf"
  sed 's/$/\r/' "$scratch/linux.err" >"$scratch/linux.err.crlf"
  problem=""
  if [ "$linux_status" != "$windows_status" ]; then
    problem="status $linux_status on Linux, $windows_status on Windows"
  elif ! cmp -s "$scratch/linux.crlf" "$scratch/windows.out" || ! cmp -s "$scratch/linux.err.crlf" "$scratch/windows.err"; then
    problem="the messages differ"
  elif [ "$(ls "$scratch/linux")" != "$(ls "$scratch/windows")" ]; then
    problem="Linux wrote '$(ls "$scratch/linux")', Windows '$(ls "$scratch/windows")'"
  else
    for packed in "$scratch/linux"/*; do
      name="$(basename "$packed")"
      cmp -s "$packed" "$scratch/windows/$name" || problem="$name differs"
      bytes=$((bytes + $(stat -c %s "$packed")))
    done
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $class/$file: $problem"
    failures=$((failures + 1))
  fi
  count=$((count + 1))
done <"$manifest"
[ "$count" -eq 0 ] || echo "$count files, $((count - failures)) the same byte for byte ($bytes packed bytes), $((SECONDS - started)) s"

echo "== the release ZIP"
(cd "$windows_build" && cpack -G ZIP >/dev/null)
zip="$windows_build/korvelin-$version-win64.zip"
listing="$(python3 - "$zip" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        if not info.is_dir():
            print(info.filename)
EOF
)"
top="korvelin-$version-win64"
expected="$(printf '%s\n' "$top/CHANGELOG.md" "$top/README.md" "$top/format.md" "$top/korvelin.exe" "$top/korvelin.txt")"
printf '%s\n' "$listing" | sed 's/^/  /'
if [ "$(printf '%s\n' "$listing" | LC_ALL=C sort)" != "$(printf '%s\n' "$expected" | LC_ALL=C sort)" ]; then
  echo "FAIL $zip does not hold exactly:"
  printf '%s\n' "$expected" | sed 's/^/  /'
  failures=$((failures + 1))
fi
mkdir "$scratch/zip"
python3 -m zipfile -e "$zip" "$scratch/zip"
if [ "$(head -c 2 "$scratch/zip/$top/korvelin.exe")" != "MZ" ]; then
  echo "FAIL korvelin.exe is not a Windows program"
  failures=$((failures + 1))
fi
# Plain text: no escape sequences or overstriking left from groff.
if grep -q $'[\x1b\x08]' "$scratch/zip/$top/korvelin.txt" || ! grep -q '^NAME' "$scratch/zip/$top/korvelin.txt"; then
  echo "FAIL korvelin.txt is not the man page as plain text"
  failures=$((failures + 1))
fi
for doc in README.md CHANGELOG.md; do
  cmp -s "$root/$doc" "$scratch/zip/$top/$doc" || { echo "FAIL $doc in the ZIP is not the checkout's"; failures=$((failures + 1)); }
done
cmp -s "$root/docs/format.md" "$scratch/zip/$top/format.md" || { echo "FAIL format.md in the ZIP is not docs/format.md"; failures=$((failures + 1)); }

if [ "$failures" -gt 0 ]; then
  echo "check_windows_build: $failures failures"
  exit 1
fi
if [ "$count" -eq 0 ]; then
  echo "check_windows_build: the ZIP is whole (the corpus was not compared)"
else
  echo "check_windows_build: the Windows build packs the corpus as the Linux one does, and the ZIP is whole"
fi
