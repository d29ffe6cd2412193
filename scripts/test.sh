#!/usr/bin/env bash
# Sets up and runs every test: twice over a build (a normal build with warnings as errors and a
# short pass of the benchmarks, then one with AddressSanitizer, UndefinedBehaviorSanitizer and
# leak checks), then each fuzzer for a short while in a clang build of its own, then once over
# the Debian package, built here and checked as a user's machine would get it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build -DHP_TESTS=ON -DHP_WERROR=ON
ctest --test-dir build --output-on-failure -j 2 -LE package
# A short pass of the benchmarks keeps their tools working; it judges no figure.
scripts/bench.sh --quick --build build --output build/bench-quick.md

scripts/build.sh build-asan -DHP_TESTS=ON -DHP_WERROR=ON -DHP_SANITIZE=ON
# Leaks fail the tests, except what tests/lsan.supp names. Its patterns need whole stacks,
# and Debian's Qt has no frame pointers: hence the slower unwinder.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j 2 -LE package

# scripts/fuzz.sh runs them longer.
scripts/build.sh build-fuzz -DHP_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
ctest --test-dir build-fuzz --output-on-failure -j 2

scripts/package.sh
version=$(sed -n 's/^project(heater-panel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
HP_DEB=$PWD/build-deb/heater-panel_${version}_$(dpkg --print-architecture).deb \
  ctest --test-dir build --output-on-failure --no-tests=error -j 2 -L package
