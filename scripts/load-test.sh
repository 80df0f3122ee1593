#!/usr/bin/env bash
# The tests as a busy machine runs them, for a developer before landing (CI does not run it): the
# command pinned to two cores with six busy loops beside it, on other cores where the machine has
# them, else on the same ones. A test that passes only on an idle machine fails here.
#   scripts/load-test.sh [-n RUNS] [--asan|--tsan] [-R REGEX]
# Without -R each run is the README's test command (./scripts/test.sh, in the flavour given), which
# builds first; with -R each run is ctest over the flavour's built tree, only the tests REGEX
# matches. Prints each run's result and time; exits non-zero when any run failed.
# VEXA_LOAD_CORES gives the cores of the command (default 0,1).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=1
flavour=""
regex=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --asan|--tsan) flavour=$1; shift ;;
    -R) regex=$2; shift 2 ;;
    *) echo "usage: $0 [-n RUNS] [--asan|--tsan] [-R REGEX]" >&2; exit 2 ;;
  esac
done
cores="${VEXA_LOAD_CORES:-0,1}"
total=$(nproc --all)

busy=()
stop_busy() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
# The busy loops: on the cores after the command's where there are six more, else anywhere.
for i in 0 1 2 3 4 5; do
  if [ "$total" -ge 8 ]; then
    taskset -c $((2 + i)) bash -c 'while :; do :; done' &
  else
    bash -c 'while :; do :; done' &
  fi
  busy+=("$!")
done

case "$flavour" in
  --asan) dir=build-asan ;;
  --tsan) dir=build-tsan ;;
  *) dir=build ;;
esac
failed=0
for ((k = 1; k <= runs; k++)); do
  start=$(date +%s%N)
  rc=0
  if [ -n "$regex" ]; then
    QT_QPA_PLATFORM=offscreen taskset -c "$cores" ctest --test-dir "$dir" --output-on-failure \
      -j "${VEXA_JOBS:-2}" -R "$regex" || rc=$?
  else
    # shellcheck disable=SC2086
    taskset -c "$cores" ./scripts/test.sh $flavour || rc=$?
  fi
  ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$rc" -eq 0 ]; then result=passed; else result="FAILED ($rc)"; failed=$((failed + 1)); fi
  printf 'load-test: run %d of %d: %s in %d.%d s\n' "$k" "$runs" "$result" $((ms / 1000)) $((ms % 1000 / 100))
done
printf 'load-test: %d of %d runs failed\n' "$failed" "$runs"
[ "$failed" -eq 0 ]
