#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in the ASan tree, build-asan/) and runs each for a bounded
# time.
#   scripts/fuzz.sh [seconds per target, default 60]
#   scripts/fuzz.sh --total SECONDS     shares SECONDS out between the targets (at least 10 each)
# A target that fails leaves its reproducer as build-asan/<target>-crash-* (or leak-, timeout-).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh fuzz
total=""
if [ "${1:-}" = "--total" ]; then
  total="${2:?usage: $0 --total SECONDS}"
fi
dir=$(./scripts/build.sh --fuzz)
shopt -s nullglob
targets=()
for t in "$dir"/fuzz/fuzz_*; do
  [ -x "$t" ] && [ -f "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets"; exit 0; fi
if [ -n "$total" ]; then
  secs=$(( total / ${#targets[@]} ))
  [ "$secs" -lt 10 ] && secs=10
else
  secs="${1:-60}"
fi
# Runs one target for its time; its output goes to build-asan/<target>.log.
run_target() {
  local t=$1 name corpus seeds flags
  name=$(basename "$t")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # Inputs as long as what each parser must take whole.
  flags=()
  case "$name" in
    fuzz_cmd_receive) flags=(-max_len=65600) ;;  # a chunking byte and a frame with a 65535-byte body
    fuzz_cfg_xml) flags=(-max_len=81920) ;;      # nesting past the depth the loader refuses
    fuzz_file_replies) flags=(-max_len=20600) ;; # a whole 20480-byte chunk in its reply
    fuzz_tbl_file) flags=(-max_len=7600) ;;      # a table of the 300 records a file may hold
  esac
  "$t" -max_total_time="$secs" -print_final_stats=0 -artifact_prefix="$dir/$name-" "${flags[@]}" \
    "$corpus" "${seeds[@]}" >"$dir/$name.log" 2>&1
}

# As many targets at once as there are compile jobs: each still runs for its whole time, so the
# fuzzing done is the same and only the waiting is shorter.
jobs="${VEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
declare -A running=()
failed=""
finish_one() {
  local pid rc=0
  wait -n -p pid "${!running[@]}" || rc=$?
  if [ "$rc" -ne 0 ] && [ -z "$failed" ]; then failed="${running[$pid]}"; fi
  unset "running[$pid]"
}
for t in "${targets[@]}"; do
  [ -n "$failed" ] && break
  while [ ${#running[@]} -ge "$jobs" ]; do finish_one; done
  [ -n "$failed" ] && break
  echo "fuzz: $(basename "$t") for ${secs}s"
  run_target "$t" &
  running[$!]=$(basename "$t")
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
if [ -n "$failed" ]; then
  tail -n 60 "$dir/$failed.log"
  exit 1
fi
