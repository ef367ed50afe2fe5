#!/usr/bin/env bash
# CI: the WebAssembly build with binaryen and without it.
#
#   tools/ci_wasm_binaryen.sh [BUILD_DIR] [PLAIN_DIR]
#
# BUILD_DIR (default build/wasm) is the wasm preset's build, already made and
# tested with binaryen on PATH: its module must have gone through wasm-opt.
# Then the same preset is configured into PLAIN_DIR (default build/wasm-plain)
# with a PATH that holds every program of the real one except binaryen's,
# built and tested there: the build must say that wasm-opt is missing, go on
# and pass its tests.
#
#   tools/ci_wasm_binaryen.sh --path-without-binaryen DIR
#
# only fills DIR with that PATH (links to the programs), for builds by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

# path_without_binaryen DIR: DIR gets a link to every program on PATH but
# binaryen's (the files of the package that holds wasm-opt, else wasm-opt).
path_without_binaryen() {
  local dir=$1 real hide=(wasm-opt) folder program name
  real=$(command -v wasm-opt) || { echo "wasm-opt is not on PATH: install binaryen" >&2; return 1; }
  if command -v dpkg >/dev/null && owner=$(dpkg -S "$(readlink -f "$real")" 2>/dev/null); then
    mapfile -t hide < <(dpkg -L "${owner%%:*}" | sed -n 's|^.*/bin/||p')
  fi
  mkdir -p "$dir"
  IFS=: read -r -a folders <<<"$PATH"
  for folder in "${folders[@]}"; do
    for program in "$folder"/*; do
      name=${program##*/}
      [[ -x $program && ! -d $program && ! -e $dir/$name ]] || continue
      [[ " ${hide[*]} " == *" $name "* ]] && continue
      ln -s "$program" "$dir/$name"
    done
  done
}

if [[ ${1:-} == --path-without-binaryen ]]; then
  path_without_binaryen "${2:?usage: $0 --path-without-binaryen DIR}"
  exit 0
fi

build=${1:-build/wasm}
plain=${2:-build/wasm-plain}

grep -q '^KORVELIN_WASM_OPT:FILEPATH=/' "$build/CMakeCache.txt" ||
  { echo "$build was configured without wasm-opt: its module is not the one to ship" >&2; exit 1; }

# Kept in the build folder: its cache names programs by these links.
mkdir -p "$plain"
bare=$(cd "$plain" && pwd)/path-without-binaryen
rm -rf "$bare"
path_without_binaryen "$bare"
if PATH=$bare command -v wasm-opt >/dev/null; then
  echo "wasm-opt is still on the reduced PATH" >&2
  exit 1
fi
configured=$(PATH=$bare cmake --preset wasm -B "$plain" --fresh -DKORVELIN_WERROR=ON)
echo "$configured"
grep -q 'wasm-opt (binaryen) is not on PATH' <<<"$configured" ||
  { echo "the build without binaryen did not say so" >&2; exit 1; }
PATH=$bare cmake --build "$plain"
PATH=$bare ctest --test-dir "$plain" --output-on-failure --output-junit junit.xml
