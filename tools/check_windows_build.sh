#!/usr/bin/env bash
# Checks a Windows build against a Linux one:
#   1. korvelin.exe under Wine packs each input into the same bytes as the
#      Linux command, with the same status and the same messages and
#      progress line (its newlines in CR LF). The inputs are what every
#      checkout holds: the repository's own files (sources, documents,
#      golden files, fuzzing seeds; git ls-files, or every file outside
#      build/ without git), and blocks generated here from fixed seeds
#      (runs, noise, text, the sizes around the window, the refused
#      signatures); and the benchmark corpus too when bench/make_corpus.sh
#      has built it. Any difference fails the check, and so does finding
#      no file of the repository.
#   2. `cpack -G ZIP` gives korvelin-<version>-win64.zip holding korvelin.exe,
#      README.md, CHANGELOG.md, LICENSE.txt, format.md, transfer.md and
#      korvelin.txt, and nothing else; every text file is the checkout's
#      (the README the build's, docs/README.package.md.in for Windows) with
#      its lines ended in CR LF, and the README's links name files in it.
#
#   tools/check_windows_build.sh [LINUX_BUILD] [WINDOWS_BUILD] [CORPUS]
#   (defaults: build/default build/windows bench/corpus)
#
# Both builds must be built already (cmake --workflow --preset default, and
# --preset windows). Wine runs in the Windows build's scratch prefix.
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

# One Wine server for the whole check, as for the tests (tests/wine_server.cmake):
# one that each run starts, and that ends soon after it, can be on its way
# out as the next run connects, which then fails ("recvmsg: Connection reset
# by peer").
wineserver="$(cache_value KORVELIN_WINESERVER)"
[ -x "$wineserver" ] || wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || { echo "check_windows_build: no wineserver beside $wine" >&2; exit 2; }
wine_server() {
  cmake -DACTION="$1" -DWINESERVER="$wineserver" -DWINEPREFIX="$WINEPREFIX" \
    -DEMULATOR="$(printf '%s' "${fixed_layout:+$fixed_layout }$wine" | tr ' ' '|')" -P "$root/tests/wine_server.cmake"
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"; wine_server stop' EXIT
wine_server start
shopt -s nullglob
failures=0

# compare INPUT LABEL: one run of each command on INPUT, each in a fresh
# directory, so that two inputs of one 8.3 name never meet.
count=0
bytes=0
compare() {
  local input="$1" label="$2" linux_status windows_status problem packed name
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
    echo "FAIL $label: $problem"
    # What each said, for a failure that does not come again.
    sed 's/^/  Linux: /' "$scratch/linux.err"
    tr -d '\r' <"$scratch/windows.err" | sed 's/^/  Windows: /'
    failures=$((failures + 1))
  fi
  count=$((count + 1))
}

echo "== the repository's files through both commands"
started=$SECONDS
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' -t tracked < <(git -C "$root" ls-files -z)
else
  mapfile -d '' -t tracked < <(cd "$root" && find . -path ./build -prune -o -path ./bench/corpus -prune -o \
    -path ./.git -prune -o -type f -printf '%P\0' | sort -z)
fi
for file in "${tracked[@]}"; do
  # A tracked file deleted in the work tree is no input.
  if [ -f "$root/$file" ]; then compare "$root/$file" "$file"; fi
done
repository_count=$count
if [ "$repository_count" -eq 0 ]; then
  echo "FAIL no file of the repository was found under $root"
  failures=$((failures + 1))
fi

echo "== generated blocks through both commands"
generated="$scratch/generated"
mkdir "$generated"
python3 - "$generated" <<'EOF'
import os, random, sys
out = sys.argv[1]
rng = random.Random(1991)
words = b"the of and to in is that for it as with was on be by this are or".split()
blocks = {
    "zeros.bin": bytes(65536),
    "blanks.txt": b" " * 5000,
    "ramp.bin": bytes(range(256)) * 300,
    "noise.bin": rng.randbytes(300000),
    "words.txt": b" ".join(rng.choice(words) for _ in range(40000)) + b"\r\n\x1a",
    "one.txt": b"x",
    "w2047.bin": rng.randbytes(2047),
    "w2048.bin": rng.randbytes(2048),
    "w2049.bin": rng.randbytes(2049),
    "period.bin": rng.randbytes(1988) * 5,
    "runs.bin": b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 200) for _ in range(2000)),
    "filler.bin": b"\x1a" * 1000,
    "packed.bin": b"\x76\xfd" + rng.randbytes(500),
    "squeezed.bin": b"\x76\xff" + rng.randbytes(500),
    "near.bin": b"\x76\x00" + rng.randbytes(500),
    "data.yyy": b"data",
    "empty.txt": b"",
}
for name, data in blocks.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
EOF
for file in "$generated"/*; do
  compare "$file" "generated/$(basename "$file")"
done

manifest="$corpus/MANIFEST.tsv"
if [ -f "$manifest" ]; then
  echo "== the benchmark corpus through both commands"
  while IFS=$'\t' read -r class file _; do
    [ "$class" = class ] && continue
    compare "$corpus/$class/$file" "$class/$file"
  done <"$manifest"
fi
echo "$count inputs, $((count - failures)) the same byte for byte ($bytes packed bytes), $((SECONDS - started)) s"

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
expected="$(printf "$top/%s\n" CHANGELOG.md LICENSE.txt README.md format.md korvelin.exe korvelin.txt transfer.md)"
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
# The checkout's text with every line ended in CR LF.
for entry in "$windows_build/doc/README.md:README.md" CHANGELOG.md:CHANGELOG.md LICENSE:LICENSE.txt \
             docs/format.md:format.md docs/transfer.md:transfer.md; do
  if ! cmp -s <(cd "$root" && sed 's/\r$//; s/$/\r/' "${entry%%:*}") "$scratch/zip/$top/${entry##*:}"; then
    echo "FAIL ${entry##*:} in the ZIP is not ${entry%%:*} with CR LF line ends"
    failures=$((failures + 1))
  fi
done
# The README starts with running korvelin.exe, and each of its links names a
# file in the ZIP.
if [ "$(sed -n '/^## /{p;q}' "$scratch/zip/$top/README.md")" != $'## Running it\r' ] ||
   ! grep -q 'korvelin\.exe' "$scratch/zip/$top/README.md"; then
  echo "FAIL the ZIP's README does not start with running korvelin.exe"
  failures=$((failures + 1))
fi
for target in $(grep -o '](\([^)#]*\)' "$scratch/zip/$top/README.md" | sed 's/^](//' | grep -v '^[a-z]*:' || true); do
  if [ ! -e "$scratch/zip/$top/$target" ]; then
    echo "FAIL the ZIP's README links $target, which the ZIP does not hold"
    failures=$((failures + 1))
  fi
done
if grep -q $'[^\r]$' "$scratch/zip/$top/korvelin.txt"; then
  echo "FAIL korvelin.txt has a line that does not end in CR LF"
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "check_windows_build: $failures failures"
  exit 1
fi
echo "check_windows_build: the Windows build packs all $count inputs as the Linux one does, and the ZIP is whole"
