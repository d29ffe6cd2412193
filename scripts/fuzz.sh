#!/usr/bin/env bash
# Runs the fuzzers longer than CI does: fuzz.sh [seconds each, default 600] [name...]
# Names: settings_file, frame_receiver, picture_decoders (all of them by default).
# What a run finds is kept in build-fuzz/fuzz/corpus/<name> for the next run; an input that
# fails is written to build-fuzz/fuzz/artifacts/ and is replayed by giving it to the fuzzer:
#   build-fuzz/fuzz/<name>_fuzzer build-fuzz/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift $(($# > 0 ? 1 : 0))
names=("$@")
((${#names[@]})) || names=(settings_file frame_receiver picture_decoders)

scripts/setup.sh
scripts/build.sh build-fuzz -DHP_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14

for name in "${names[@]}"; do
  echo "== $name, $seconds s"
  mkdir -p "build-fuzz/fuzz/corpus/$name" build-fuzz/fuzz/artifacts
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz/artifacts/$name-" \
    -dict="fuzz/$name.dict" "build-fuzz/fuzz/corpus/$name" "fuzz/corpus/$name"
done
