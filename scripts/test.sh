#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh [--asan|--tsan]   (the flavour as in build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
flavour="${1:-plain}"
dir=$(./scripts/build.sh "$flavour")
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
