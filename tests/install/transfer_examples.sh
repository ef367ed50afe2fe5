#!/usr/bin/env bash
# Runs the `sh` examples of docs/transfer.md as they are written there, in
# order, in one shell in a scratch directory, with the built korvelin first
# on PATH and a notes.txt with LF line ends to start from; then checks what
# they were to give: the text in CR LF with a ^Z, NOTES.TYT with the stored
# name NOTES.TXT, and a disk image from which cpmcp reads NOTES.TYT back
# byte for byte. Blocks marked `text` (the serial line) need hardware and
# are not run. Needs cpmtools (Debian: cpmtools); without it the test fails,
# since the page's examples would then go unchecked.
#
#   tests/install/transfer_examples.sh KORVELIN_BINARY_DIR DOCS/transfer.md
set -euo pipefail

bin_dir="$(cd "$1" && pwd)"
doc="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
fail() { echo "transfer_examples: $*" >&2; exit 1; }
for tool in mkfs.cpm cpmcp cpmls; do
  command -v "$tool" >/dev/null || fail "$tool not found: install cpmtools (Debian: cpmtools) to run the examples of $doc"
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
awk '/^```sh$/ { inside = 1; blocks++; next } /^```/ { inside = 0; next } inside { print } END { exit blocks < 2 }' \
  "$doc" >examples.sh || fail "$doc has fewer than the two sh examples this test expects"
printf 'line one\nline two\n' >notes.txt

echo "== the examples of $(basename "$doc")"
cat examples.sh
PATH="$bin_dir:$PATH" bash -euo pipefail examples.sh >examples.out 2>&1 || {
  cat examples.out
  fail "an example of $doc failed"
}
cat examples.out

cmp -s cpm/notes.txt <(printf 'line one\r\nline two\r\n\032') || fail "cpm/notes.txt is not the text in CR LF with a ^Z"
[ "$(head -c 11 NOTES.TYT | tail -c 9)" = "NOTES.TXT" ] || fail "NOTES.TYT does not store the name NOTES.TXT"
image="$(find . -maxdepth 1 -name '*.dsk' -print -quit)"
[ -n "$image" ] || fail "the examples made no disk image"
format="$(sed -n 's/^mkfs\.cpm -f \([^ ]*\) .*/\1/p' examples.sh | head -n 1)"
cpmls -f "$format" "$image" | grep -qx 'notes.tyt' || fail "cpmls does not list notes.tyt on $image"
cpmcp -f "$format" "$image" 0:NOTES.TYT read-back
cmp NOTES.TYT read-back || fail "NOTES.TYT read back from $image differs"
echo "== transfer_examples: the examples run, and $image holds NOTES.TYT byte for byte"
