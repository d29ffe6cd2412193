#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks: the panel side by side with a bare Qt window
# under Xvfb. Prints a Markdown table and writes it into docs/performance.md.
#
#   scripts/bench.sh                  full run (about three minutes) into docs/performance.md
#   scripts/bench.sh --quick          a few seconds per figure, to check the tooling; writes
#                                     nothing unless --output is given
#   --build DIR                       measure an existing build instead of build-bench
#   --output FILE                     write the table into FILE instead
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
quick=()
output=""
while (($#)); do
  case $1 in
    --quick) quick=(--quick) ;;
    --build) build=$2; shift ;;
    --output) output=$2; shift ;;
    *) echo "usage: scripts/bench.sh [--quick] [--build DIR] [--output FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$output" ] && ((${#quick[@]} == 0)); then output=docs/performance.md; fi

scripts/setup.sh
if [ -z "$build" ]; then
  build=build-bench
  scripts/build.sh "$build" -DHP_TESTS=OFF -DHP_BENCH=ON
else
  cmake --build "$build" -j 2 --target heater-panel hp-baseline xprobe theme_default
fi

args=(--build "$build" "${quick[@]}")
[ -n "$output" ] && args+=(--output "$output")
python3 -B bench/bench.py "${args[@]}"
