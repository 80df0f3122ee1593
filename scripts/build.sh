#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh            plain build in build/
#   scripts/build.sh --asan     ASan+UBSan build of the non-widget layers in build-asan/
#   scripts/build.sh --tsan     TSan build of the non-widget layers in build-tsan/
#   scripts/build.sh --fuzz     libFuzzer targets (clang) in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-plain}"
# VEXA_JOBS caps the parallel compile jobs (several builds sharing one machine).
jobs="${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
case "$flavour" in
  plain|"")  dir=build;      args=() ;;
  --asan)    dir=build-asan; args=(-DVEXA_SANITIZE=address -DVEXA_GUI=OFF -DVEXA_BENCH=OFF) ;;
  --tsan)    dir=build-tsan; args=(-DVEXA_SANITIZE=thread -DVEXA_GUI=OFF -DVEXA_BENCH=OFF) ;;
  --fuzz)    dir=build-fuzz; args=(-DVEXA_FUZZ=ON -DVEXA_GUI=OFF -DVEXA_BENCH=OFF -DVEXA_WERROR=OFF
                                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [--asan|--tsan|--fuzz]" >&2; exit 2 ;;
esac

# VEXA_BUILD_DIR puts a flavour elsewhere (several builds side by side).
dir="${VEXA_BUILD_DIR:-$dir}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "$dir"
