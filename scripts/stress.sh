#!/usr/bin/env bash
# Builds the stress program in the flavour asked for and runs it for MINUTES against 100 simulated
# stations on loopback (tests/stress/stress_centre.cpp). Exits non-zero on a violation it finds or a
# sanitizer report (the sanitizers' exit code).
#   scripts/stress.sh MINUTES [--tsan|--asan]
# VEXA_STRESS_SECONDS, when set, takes the place of MINUTES (CI's shorter run); VEXA_STRESS_ARGS
# passes more options (--stations N, --seed X).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: $0 MINUTES [--tsan|--asan]" >&2
  exit 2
fi
minutes=$1
flavour="${2:-plain}"
case "$flavour" in
  plain)  dir=build ;;
  --tsan) dir=build-tsan ;;
  --asan) dir=build-asan ;;
  *) echo "usage: $0 MINUTES [--tsan|--asan]" >&2; exit 2 ;;
esac
dir="${VEXA_BUILD_DIR:-$dir}"
jobs="${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The flavour's tree, configured as build.sh does, then the stress program alone.
if [ ! -f "$dir/CMakeCache.txt" ]; then
  if [ "$flavour" = plain ]; then VEXA_BUILD_DIR="$dir" ./scripts/build.sh >/dev/null
  else VEXA_BUILD_DIR="$dir" ./scripts/build.sh "$flavour" >/dev/null; fi
fi
cmake --build "$dir" -j "$jobs" --target stress_centre >&2

case "$flavour" in
  --tsan) export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66:suppressions=$PWD/.ci/tsan.supp" ;;
  --asan) export ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_leaks=1:exitcode=66"
          export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:exitcode=66"
          export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ;;
esac
if [ -n "${VEXA_STRESS_SECONDS:-}" ]; then length=(--seconds "$VEXA_STRESS_SECONDS"); else length=(--minutes "$minutes"); fi
# shellcheck disable=SC2086
exec "$dir/tests/stress/stress_centre" "${length[@]}" ${VEXA_STRESS_ARGS:-}
