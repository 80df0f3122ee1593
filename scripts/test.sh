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
# The tests spend about half of their time waiting on their simulated peers, so a machine of few
# cores runs twice as many at once as it has cores; each passes on a machine oversubscribed so.
cores=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$dir" --output-on-failure -j "${VEXA_JOBS:-$((cores < 4 ? 2 * cores : cores))}"
