#!/usr/bin/env bash
# Runs Node 18 as Debian 12 ships it, beside whatever Node the machine has,
# so that the npm package is tested on the oldest Node its users are likely
# to have (the one `apt install nodejs` gives on Debian 12).
#
#   tools/node18.sh DIR [NODE_ARGUMENTS...]      e.g. tools/node18.sh build/node18 --version
#
# On the first call the packages are fetched with `apt-get download` (the
# highest 18.x that Debian's archive lists, not a fixed version that goes
# stale) and unpacked into DIR with `dpkg -x`: nothing is installed, and the
# machine's own node stays as it is. Debian's Node loads its builtins (acorn,
# the CommonJS lexer, undici) from /usr/share/nodejs by absolute path, so it
# runs in a private mount namespace with DIR's copy bound there; its library,
# libnode, comes from DIR through LD_LIBRARY_PATH. Needs root (for unshare)
# and the other libraries libnode links, which Debian 12 has installed.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 DIR [NODE_ARGUMENTS...]" >&2; exit 2; }
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
shift
multiarch=$(gcc -print-multiarch 2>/dev/null || echo "$(uname -m)-linux-gnu")

# The highest 18.x in Debian's own archive (other repositories, such as the
# one the machine's newer Node came from, may be listed too).
debian_18() {
  apt-cache madison nodejs | awk -F'|' '{ gsub(/ /, "", $2) } $2 ~ /^18\./ && $3 ~ /debian/ { print $2 }' |
    sort -V | tail -n 1
}

if [ ! -x "$dir/usr/bin/node" ]; then
  version=$(debian_18)
  if [ -z "$version" ]; then
    apt-get update -qq
    version=$(debian_18)
  fi
  [ -n "$version" ] || { echo "node18: Debian's archive lists no nodejs 18.x" >&2; exit 1; }
  # libnode is named after the module ABI (libnode108 for 18.x); the package says which.
  libnode=$(apt-cache show "nodejs=$version" | sed -n 's/^Depends:.*\(libnode[0-9]*\) (= [^)]*).*/\1/p' | head -n 1)
  [ -n "$libnode" ] || { echo "node18: nodejs $version names no libnode" >&2; exit 1; }
  # apt fetches as its own user, _apt, so into a folder that user may write.
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  chown _apt "$debs"
  (cd "$debs" && apt-get download -qq "nodejs=$version" "$libnode=$version" node-acorn node-cjs-module-lexer \
    node-undici)
  for deb in "$debs"/*.deb; do
    dpkg -x "$deb" "$dir"
  done
  rm -rf "$debs"
fi

# The mount point is made outside the namespace (an empty folder where
# none was); the bind itself is seen by this process and its children alone.
mkdir -p /usr/share/nodejs
exec unshare -m sh -c 'dir=$1 multiarch=$2; shift 2
mount --bind "$dir/usr/share/nodejs" /usr/share/nodejs &&
  LD_LIBRARY_PATH="$dir/usr/lib/$multiarch${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$dir/usr/bin/node" "$@"' \
  node18 "$dir" "$multiarch" "$@"
