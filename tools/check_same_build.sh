#!/usr/bin/env bash
# Checks that two builds of one commit made the same packages, byte for
# byte: each FILE (a path relative to each build folder; a glob is expanded
# in the first) must be in both and the same. Where two differ it says how:
# for a .deb its ar members and, member by member, the listings (owners,
# modes, times) and the files; for a .zip or a .tgz the listing with times,
# then the files.
#
#   tools/check_same_build.sh FIRST_BUILD SECOND_BUILD FILE...
#   e.g. tools/check_same_build.sh build/default build/default-again 'package/*.deb'
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 FIRST_BUILD SECOND_BUILD FILE..." >&2; exit 2; }
first="$(cd "$1" && pwd)"
second="$(cd "$2" && pwd)"
shift 2

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# unpack ARCHIVE DIR: its files into DIR/files and its listing, with times
# and modes, into DIR/listing.
unpack() {
  local archive="$1" dir="$2" member
  mkdir -p "$dir/files"
  case "$archive" in
    *.deb)
      ar t "$archive" >"$dir/listing"
      ar tv "$archive" >>"$dir/listing"
      (cd "$dir" && ar x "$archive")
      for member in "$dir"/control.tar.* "$dir"/data.tar.*; do
        tar -tvf "$member" >>"$dir/listing"
        mkdir -p "$dir/files/${member##*/}"
        tar -xf "$member" -C "$dir/files/${member##*/}"
      done
      ;;
    *.zip)
      python3 - "$archive" "$dir/files" >"$dir/listing" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print(info.filename, info.date_time, oct(info.external_attr >> 16), info.create_system, info.extra.hex())
    z.extractall(sys.argv[2])
EOF
      ;;
    *.tgz | *.tar.gz)
      tar -tvzf "$archive" >"$dir/listing"
      tar -xzf "$archive" -C "$dir/files"
      ;;
    *) cp "$archive" "$dir/files/" ;;
  esac
}

shopt -s nullglob
checked=0
for pattern in "$@"; do
  # shellcheck disable=SC2206 # the pattern is a glob to expand
  matches=("$first"/$pattern)
  if [ ${#matches[@]} -eq 0 ]; then
    echo "FAIL $first holds no $pattern"
    failures=$((failures + 1))
    continue
  fi
  for one in "${matches[@]}"; do
    name="${one#"$first"/}"
    other="$second/$name"
    checked=$((checked + 1))
    if [ ! -f "$other" ]; then
      echo "FAIL $name is in $first, not in $second"
      failures=$((failures + 1))
    elif ! cmp -s "$one" "$other"; then
      echo "FAIL $name differs between $first and $second:"
      rm -rf "$scratch/a" "$scratch/b"
      unpack "$one" "$scratch/a"
      unpack "$other" "$scratch/b"
      diff "$scratch/a/listing" "$scratch/b/listing" | sed 's/^/  /' || true
      diff -r "$scratch/a/files" "$scratch/b/files" | sed "s|$scratch/[ab]/files/||g; s/^/  /" || true
      failures=$((failures + 1))
    fi
  done
done

if [ "$failures" -gt 0 ]; then
  echo "check_same_build: $failures of the packages differ between the two builds"
  exit 1
fi
echo "check_same_build: the two builds made the same packages ($checked), byte for byte"
