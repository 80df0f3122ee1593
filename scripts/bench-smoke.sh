#!/usr/bin/env bash
# Runs every benchmark program of a built tree once, small and quick, so that a benchmark that can no
# longer run fails here rather than the day someone wants its figures. Each program in the tree's
# bench/ folder runs alone, one after another, with VEXA_BENCH_SMOKE=1: the convention every program
# under bench/ keeps (bench/bench_smoke.h): each of its cases once at a small size, and a status
# other than 0 when a case failed. A benchmark added later is run as soon as it is built; nothing
# here names one.
#   scripts/bench-smoke.sh [BUILD_DIR]    a built plain tree (default build/)
# A program fails the stage, named, when it ends with a status other than 0, cannot start, runs past
# VEXA_BENCH_SMOKE_LIMIT seconds (default 300), or leaves anything in its temporary or working
# folder; a bench_*.cpp whose program the tree does not hold fails it too (a plain tree builds them
# all). Each program's output is shown when it failed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
limit="${VEXA_BENCH_SMOKE_LIMIT:-300}"
bench="$dir/bench"
if [ ! -d "$bench" ]; then
  echo "bench-smoke: $bench does not exist; build the tree first (scripts/build.sh)" >&2
  exit 2
fi
bench=$(cd "$bench" && pwd)
shopt -s nullglob
progs=()
for p in "$bench"/bench_*; do
  [ -f "$p" ] && [ -x "$p" ] && progs+=("$p")
done
if [ ${#progs[@]} -eq 0 ]; then
  echo "bench-smoke: no benchmark program in $bench" >&2
  exit 2
fi

failed=()
# A source whose program was not built would otherwise be skipped without a word.
for src in bench/bench_*.cpp; do
  name=$(basename "$src" .cpp)
  if [ ! -x "$bench/$name" ]; then
    echo "bench-smoke: $name was not built in $dir" >&2
    failed+=("$name (not built)")
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start_all=$SECONDS
for p in "${progs[@]}"; do
  name=$(basename "$p")
  run="$work/$name"
  mkdir -p "$run/tmp" "$run/cwd"
  t0=$SECONDS
  rc=0
  # Its own temporary and working folders, to see that it leaves nothing behind; VEXA_RUN_TMPDIR
  # unset so that the program makes its own folder inside, as when run alone.
  (cd "$run/cwd" && exec env -u VEXA_RUN_TMPDIR VEXA_BENCH_SMOKE=1 TMPDIR="$run/tmp" QT_QPA_PLATFORM=offscreen \
     timeout -k 10 "$limit" "$p") >"$run/out" 2>&1 || rc=$?
  secs=$((SECONDS - t0))
  why=""
  case $rc in
    0) ;;
    124|137) why="ran past ${limit} s" ;;
    126|127) why="could not start (status $rc)" ;;
    *) why="status $rc" ;;
  esac
  left=$(find "$run/tmp" "$run/cwd" -mindepth 1 2>/dev/null | head -n 5)
  if [ -z "$why" ] && [ -n "$left" ]; then
    why="left files behind: $(echo "$left" | sed "s|$run/||" | tr '\n' ' ')"
  fi
  if [ -n "$why" ]; then
    echo "bench-smoke: $name FAILED after ${secs} s: $why; its output:" >&2
    tail -n 200 "$run/out" | sed "s/^/  $name| /" >&2
    failed+=("$name ($why)")
  else
    echo "bench-smoke: $name ok, ${secs} s" >&2
  fi
  rm -rf "$run"
done
echo "bench-smoke: ${#progs[@]} programs in $((SECONDS - start_all)) s" >&2
if [ ${#failed[@]} -ne 0 ]; then
  echo "bench-smoke: FAILED: ${failed[*]}" >&2
  exit 1
fi
