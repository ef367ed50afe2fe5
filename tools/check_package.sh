#!/usr/bin/env bash
# Builds the Debian packages from a finished build and checks what each
# holds, all under /usr and where Debian puts it (the libraries in the
# multiarch directory):
#   korvelin         the command, the man page and the documents
#   libkorvelin1     the shared library, under its SONAME
#   libkorvelin-dev  the public headers (no internal one), the static library,
#                    the libkorvelin.so link, korvelin.pc and the CMake package
# and each its copyright file (LICENSE, machine-readable) and changelog.gz.
# No file is in two of them, so they install side by side; the -dev package
# depends on the library of its version; the library has an ldconfig
# trigger and no maintainer script; the README links only what ships beside
# it. lintian reports nothing, to the pedantic tags, that is not
# overridden. Also checks that the man page renders without a
# groff warning. Given a second build of the same commit, in another folder,
# its packages must be the same bytes (tools/check_same_build.sh).
#
#   tools/check_package.sh [BUILD_DIR [SECOND_BUILD_DIR]]      default: build/default
#
# The .debs are left in BUILD_DIR/package/ and their listings are printed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
[ -f "$build/CPackConfig.cmake" ] || { echo "check_package: $build is not a configured build" >&2; exit 2; }
again=""
if [ $# -ge 2 ]; then
  again="$(cd "$2" && pwd)"
  [ -f "$again/CPackConfig.cmake" ] || { echo "check_package: $again is not a configured build" >&2; exit 2; }
fi

status=0
fail() { echo "check_package: $*" >&2; status=1; }

# The man page: groff reports problems on standard error but still exits 0.
if command -v groff >/dev/null; then
  warnings="$(groff -t -man -Tutf8 -ww -z "$root/docs/korvelin.1" 2>&1 || true)"
  [ -z "$warnings" ] || fail "docs/korvelin.1 does not render cleanly:"$'\n'"$warnings"
else
  fail "groff is not installed (Debian: groff), so the man page was not checked"
fi

out="$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
version="$(sed -n 's/^project(korvelin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
major="${version%%.*}"
lib="libkorvelin$major"
shopt -s nullglob
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# The files of a package, without directories; a link as its own name.
files_of() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print ($1 ~ /^l/) ? $(NF-2) : $NF }' | sed 's|^\./|/|'
}

# expect PACKAGE PATTERN...: the package holds a file matching each pattern,
# and no file that matches none.
all_files=""
expect() {
  local name="$1" deb files pattern unexpected
  shift
  local debs=("$out/${name}_"*.deb)
  if [ ${#debs[@]} -ne 1 ]; then
    fail "expected one ${name}_*.deb in $out, found ${#debs[@]}"
    return
  fi
  deb="${debs[0]}"
  echo "== $(basename "$deb")"
  dpkg-deb -c "$deb"
  files="$(files_of "$deb")"
  all_files+="$files"$'\n'
  for pattern in "$@"; do
    printf '%s\n' "$files" | grep -Eqx "$pattern" || fail "$deb has no $pattern"
  done
  unexpected="$(printf '%s\n' "$files" | grep -Evx "$(IFS='|'; echo "$*")" || true)"
  [ -z "$unexpected" ] || fail "$deb holds what belongs elsewhere:"$'\n'"$unexpected"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version $(dpkg-deb -f "$deb" Version), project version $version"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$deb names no maintainer"
}

libdir="/usr/lib/$multiarch"
debian_docs() { echo "/usr/share/doc/$1/copyright" "/usr/share/doc/$1/changelog\\.gz"; }
# shellcheck disable=SC2046 # the two paths of debian_docs are two patterns
expect korvelin \
  '/usr/bin/korvelin' \
  '/usr/share/man/man1/korvelin\.1(\.gz)?' \
  '/usr/share/doc/korvelin/(README|CHANGELOG|format|transfer)\.md' \
  '/usr/share/doc/korvelin/LICENSE' \
  '/usr/share/lintian/overrides/korvelin' \
  $(debian_docs korvelin)
# shellcheck disable=SC2046
expect "$lib" \
  "$libdir/libkorvelin\\.so\\.$major" \
  "$libdir/libkorvelin\\.so\\.$version" \
  "/usr/share/lintian/overrides/$lib" \
  $(debian_docs "$lib")
# shellcheck disable=SC2046
expect libkorvelin-dev \
  $(debian_docs libkorvelin-dev) \
  '/usr/include/korvelin/korvelin\.h' \
  '/usr/include/korvelin/korvelin\.hpp' \
  '/usr/include/korvelin/byte_stream\.hpp' \
  '/usr/include/korvelin/names\.hpp' \
  '/usr/include/korvelin/korvelin_version\.h' \
  "$libdir/libkorvelin\\.a" \
  "$libdir/libkorvelin\\.so" \
  "$libdir/pkgconfig/korvelin\\.pc" \
  "$libdir/cmake/korvelin/korvelinConfig\\.cmake" \
  "$libdir/cmake/korvelin/korvelinConfigVersion\\.cmake" \
  "$libdir/cmake/korvelin/korvelinTargets(-[a-z]+)?\\.cmake"

twice="$(printf '%s' "$all_files" | sort | uniq -d)"
[ -z "$twice" ] || fail "files in more than one package:"$'\n'"$twice"
outside="$(printf '%s' "$all_files" | grep -v '^/usr/' || true)"
[ -z "$outside" ] || fail "files outside /usr:"$'\n'"$outside"

# dpkg itself unpacks the three into one scratch root, which it refuses
# when two packages hold the same file. Then what ties them together: the
# SONAME, the shlibs entry, the -dev package's dependency and the links; the
# command needs none of the library.
debs=("$out/${lib}_"*.deb "$out/libkorvelin-dev_"*.deb "$out/korvelin_"*.deb)
if [ ${#debs[@]} -eq 3 ]; then
  unpacked="$out/root"
  admin="$out/dpkg"
  mkdir -p "$unpacked" "$admin/info" "$admin/updates" "$admin/triggers"
  touch "$admin/status" "$admin/available"
  dpkg --instdir="$unpacked" --admindir="$admin" --force-depends --force-not-root --log=/dev/null \
    --unpack "${debs[@]}" >/dev/null || fail "dpkg cannot unpack the three packages side by side"
  so="$(find "$unpacked/usr/lib" -name "libkorvelin.so.$version" -print -quit)"
  soname="$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "libkorvelin.so.$major" ] || fail "the library's SONAME is '$soname'"
  [ "$(readlink "$(dirname "$so")/libkorvelin.so")" = "libkorvelin.so.$major" ] || fail "libkorvelin.so does not point to libkorvelin.so.$major"
  [ "$(readlink "$(dirname "$so")/libkorvelin.so.$major")" = "libkorvelin.so.$version" ] || fail "libkorvelin.so.$major does not point to the library"
  shlibs="$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./shlibs 2>/dev/null || true)"
  [ "$shlibs" = "libkorvelin $major $lib (>= $version)" ] || fail "$lib has the shlibs entry '$shlibs'"
  depends="$(dpkg-deb -f "${debs[1]}" Depends)"
  [[ "$depends" == *"$lib (= $version)"* ]] || fail "libkorvelin-dev depends on '$depends', not on $lib (= $version)"
  [[ "$(dpkg-deb -f "${debs[2]}" Depends)" != *libkorvelin* ]] || fail "korvelin depends on the library"
  grep -qx 'prefix=/usr' "$(find "$unpacked" -name korvelin.pc)" || fail "korvelin.pc does not name the prefix /usr"
  control="$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')"
  [ "$control" = "control md5sums shlibs triggers " ] || fail "$lib has the control files '$control', not the trigger alone"
  triggers="$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./triggers 2>/dev/null || true)"
  [ "$triggers" = "activate-noawait ldconfig" ] || fail "$lib has the triggers '$triggers'"
  for name in "$lib" libkorvelin-dev korvelin; do
    copyright="$unpacked/usr/share/doc/$name/copyright"
    head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
      fail "$name: the copyright file is not in the machine-readable format"
    # The licence's text follows its name, each line indented by one blank
    # and an empty line written as a lone '.'.
    cmp -s <(sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE") \
      <(sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//') ||
      fail "$name: the copyright file does not hold the text of LICENSE"
    zcat "$unpacked/usr/share/doc/$name/changelog.gz" | head -n 1 | grep -q "^korvelin ($version) " ||
      fail "$name: changelog.gz does not begin with version $version"
  done

  # The README that ships starts with running the command, and each of its
  # links names a file beside it.
  readme="$unpacked/usr/share/doc/korvelin/README.md"
  sed -n '/^## /{p;q}' "$readme" | grep -qx '## Running it' || fail "the package's README does not start with running korvelin"
  for target in $(grep -o '](\([^)#]*\)' "$readme" | sed 's/^](//' | grep -v '^[a-z]*:' || true); do
    [ -e "$(dirname "$readme")/$target" ] || fail "the package's README links $target, which is not beside it"
  done

  # Debian's own checks. Each override the packages carry names its reason
  # in a comment above it.
  if command -v lintian >/dev/null; then
    echo "== lintian"
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "${debs[@]}" ||
      fail "lintian (--pedantic) reports what no override explains"
    for overrides in "$unpacked"/usr/share/lintian/overrides/*; do
      awk -v f="$overrides" '!/^#/ && NF && prev !~ /^#/ { print f ": no reason above: " $0; bad = 1 } { prev = $0 } END { exit bad }' \
        "$overrides" || fail "an override without its reason"
    done
  else
    fail "lintian is not installed (Debian: lintian), so the packages were not checked against Debian's rules"
  fi
fi

if [ -n "$again" ]; then
  echo "== the packages of a second build, in $again"
  rm -rf "$again/package"
  cpack --config "$again/CPackConfig.cmake" -G DEB -B "$again/package" >/dev/null
  "$root/tools/check_same_build.sh" "$build" "$again" 'package/*.deb' || fail "two builds of one commit made different packages"
fi

[ "$status" -eq 0 ] && echo "== packages: korvelin, $lib and libkorvelin-dev hold what they should"
exit "$status"
