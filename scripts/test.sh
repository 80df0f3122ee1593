#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh [--asan|--tsan]   (the flavour as in build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-plain}"
# Every flavour builds with clang; the sanitizer flavours also need its runtime libraries.
if [ "$flavour" != plain ]; then ./scripts/setup.sh fuzz; else ./scripts/setup.sh test; fi
dir=$(./scripts/build.sh "$flavour")
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
