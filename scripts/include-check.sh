#!/usr/bin/env bash
# Compiles once more, without its precompiled header and for syntax only, every file that a built
# tree compiles with one. A precompiled header holds Qt and the standard library whole, so a file
# that uses a class without including its header builds with it and fails in any build without it
# (gcc's, a tree with VEXA_PCH=OFF); here it fails with the compiler's own message. CI runs it.
#   scripts/include-check.sh [BUILD_DIR]   a built Ninja tree (default build/), whose generated
#                                          headers (forms, moc) the files include
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
jobs="${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
if [ ! -f "$dir/build.ninja" ]; then
  echo "include-check: $dir holds no Ninja build; build it first (scripts/build.sh)" >&2
  exit 2
fi
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# Each compile that loads a precompiled header, with that header's two options taken out and its
# object file replaced by a syntax check; the commands run in the build folder, as Ninja runs them.
ninja -C "$dir" -t commands | grep -e ' -include-pch ' |
  sed -E -e 's/ -Winvalid-pch//' \
         -e 's/ -Xclang -include-pch -Xclang [^ ]+//' \
         -e 's/ -Xclang -include -Xclang [^ ]+//' \
         -e 's/ -o [^ ]+/ -fsyntax-only/' >"$list"
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "include-check: no file of $dir is compiled with a precompiled header" >&2
  exit 0
fi
echo "include-check: $count files without their precompiled header, $jobs at a time" >&2
cd "$dir"
# xargs goes on past a failing file, so that one run lists every file that misses an include.
if ! xargs -d '\n' -P "$jobs" -n 1 sh -c 'eval "$1" || { echo "include-check: fails without the precompiled header: ${1##* }" >&2; exit 1; }' _ <"$list"; then
  echo "include-check: a file uses a header it does not include" >&2
  exit 1
fi
echo "include-check: every file includes what it uses" >&2
