#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it holds:
# the command, the man page, the library, its one public header and the CMake
# package, all under /usr, and no internal header. Also checks that the man
# page renders without a groff warning.
#
#   tools/check_package.sh [BUILD_DIR]      default: build/default
#
# The .deb is left in BUILD_DIR/package/ and its listing is printed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
[ -f "$build/CPackConfig.cmake" ] || { echo "check_package: $build is not a configured build" >&2; exit 2; }

status=0
fail() { echo "check_package: $*" >&2; status=1; }

# The man page: groff reports problems on standard error but still exits 0.
if command -v groff >/dev/null; then
  warnings="$(groff -t -man -Tutf8 -ww -z "$root/docs/korvelin.1" 2>&1 || true)"
  [ -z "$warnings" ] || fail "docs/korvelin.1 does not render cleanly:"$'\n'"$warnings"
else
  echo "check_package: groff not found, man page not checked" >&2
fi

out="$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
shopt -s nullglob
debs=("$out"/korvelin_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check_package: expected one .deb in $out, found ${#debs[@]}" >&2; exit 1; }
deb="${debs[0]}"

listing="$(dpkg-deb -c "$deb")"
echo "$listing"
files="$(printf '%s\n' "$listing" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|')"

for pattern in \
    '/usr/bin/korvelin' \
    '/usr/share/man/man1/korvelin\.1(\.gz)?' \
    '/usr/lib/([^/]+/)?libkorvelin\.a' \
    '/usr/include/korvelin/korvelin\.hpp' \
    '/usr/lib/([^/]+/)?cmake/korvelin/korvelinConfig\.cmake' \
    '/usr/lib/([^/]+/)?cmake/korvelin/korvelinConfigVersion\.cmake' \
    '/usr/lib/([^/]+/)?cmake/korvelin/korvelinTargets\.cmake'; do
  printf '%s\n' "$files" | grep -Eqx "$pattern" || fail "$deb has no $pattern"
done
headers="$(printf '%s\n' "$files" | grep '^/usr/include/' || true)"
[ "$headers" = "/usr/include/korvelin/korvelin.hpp" ] || fail "$deb holds headers besides the public one:"$'\n'"$headers"
outside="$(printf '%s\n' "$files" | grep -v '^/usr/' || true)"
[ -z "$outside" ] || fail "$deb installs outside /usr:"$'\n'"$outside"

version="$(sed -n 's/^project(korvelin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project version $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$deb names no maintainer"

[ "$status" -eq 0 ] && echo "== package: $deb holds what it should"
exit "$status"
