#!/usr/bin/env bash
# Configures and builds one flavour of the tree; the build's progress goes to standard error and the
# build folder alone to standard output, so that callers can take it with $(...).
#   scripts/build.sh            plain build of everything (program, tests, benchmarks) in build/
#   scripts/build.sh --app      the program alone, in build/ (no test or benchmark library needed)
#   scripts/build.sh --asan     ASan+UBSan build (clang) of the non-widget layers in build-asan/: their
#                               tests and the libFuzzer targets
#   scripts/build.sh --fuzz     the libFuzzer targets alone, in that same tree
#   scripts/build.sh --tsan     TSan build (clang) of the non-widget layers in build-tsan/
# Every flavour builds with clang, the one compiler that the README's commands and CI build with:
# its compiles of the -O0 test programs, with a precompiled header, take less than half of gcc's time.
# VEXA_WERROR=ON turns warnings into errors (CI does); a user's build only shows them, so that a
# warning a newer compiler adds never stops it.
# VEXA_BENCH=OFF leaves the benchmarks out of a plain build.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-plain}"
# VEXA_JOBS caps the parallel compile jobs (several builds sharing one machine).
jobs="${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
case "${VEXA_WERROR:-OFF}" in
  ON|OFF) werror=("-DVEXA_WERROR=${VEXA_WERROR:-OFF}") ;;
  *) echo "build: VEXA_WERROR is ON or OFF" >&2; exit 2 ;;
esac
# One configuration serves the ASan tests and the fuzz targets: the libraries carry the fuzzers'
# coverage feedback, which does nothing in a test program, so the targets cost no build of their own.
asan=(-DVEXA_SANITIZE=address -DVEXA_GUI=OFF -DVEXA_TESTS=ON -DVEXA_BENCH=OFF -DVEXA_FUZZ=ON "${clang[@]}" "${werror[@]}")
targets=()
case "$flavour" in
  plain|"")  dir=build;      args=(-DVEXA_TESTS=ON "-DVEXA_BENCH=${VEXA_BENCH:-ON}" "${clang[@]}" "${werror[@]}") ;;
  --app)     dir=build;      args=("${clang[@]}" "${werror[@]}"); targets=(--target VEXACenter) ;;
  --asan)    dir=build-asan; args=("${asan[@]}") ;;
  --fuzz)    dir=build-asan; args=("${asan[@]}"); targets=(--target fuzz_targets) ;;
  --tsan)    dir=build-tsan; args=(-DVEXA_SANITIZE=thread -DVEXA_GUI=OFF -DVEXA_TESTS=ON -DVEXA_BENCH=OFF "${clang[@]}" "${werror[@]}") ;;
  *) echo "usage: $0 [--app|--asan|--tsan|--fuzz]" >&2; exit 2 ;;
esac

# Line tables (-g1) are debug info enough for the stack traces of a failing test or a crash, and
# full debug info of the test programs was about half of their compile time; VEXA_DEBUG_INFO=full
# keeps everything a debugger shows.
case "${VEXA_DEBUG_INFO:-lines}" in
  lines) args+=(-DVEXA_LINE_TABLES_ONLY=ON) ;;
  full)  args+=(-DVEXA_LINE_TABLES_ONLY=OFF) ;;
  *) echo "build: VEXA_DEBUG_INFO is lines or full" >&2; exit 2 ;;
esac

# VEXA_BUILD_DIR puts a flavour elsewhere (several builds side by side).
dir="${VEXA_BUILD_DIR:-$dir}"
# CMake cannot switch the compiler of a configured folder (a build-asan made with gcc before): such
# a folder is configured afresh.
want_cxx=""
for a in "${args[@]}"; do case "$a" in -DCMAKE_CXX_COMPILER=*) want_cxx=${a#*=} ;; esac; done
if [ -n "$want_cxx" ] && [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$want_cxx\$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
generator=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
  echo "build: first build of $dir with $jobs parallel jobs (VEXA_JOBS); this takes a while" >&2
  # Ninja starts a target's compiles before the libraries it links are built, which keeps few cores
  # busy; a build folder made earlier keeps the generator it was made with.
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
fi
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}" >&2
echo "$dir"
