#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh [--asan|--tsan]   (the flavour as in build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-plain}"
# The sanitizer flavours are built with clang, as the fuzz targets are, and so is the plain build
# when VEXA_COMPILER=clang.
if [ "$flavour" != plain ] || [ "${VEXA_COMPILER:-}" = clang ]; then ./scripts/setup.sh fuzz; else ./scripts/setup.sh test; fi
dir=$(./scripts/build.sh "$flavour")
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
