#!/usr/bin/env bash
# Sets up and runs every test twice: a normal build with warnings as errors,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build -DHP_TESTS=ON -DHP_WERROR=ON
ctest --test-dir build --output-on-failure -j 2
# A short pass of the benchmarks keeps their tools working; it judges no figure.
scripts/bench.sh --quick --build build --output build/bench-quick.md

scripts/build.sh build-asan -DHP_TESTS=ON -DHP_WERROR=ON -DHP_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j 2
