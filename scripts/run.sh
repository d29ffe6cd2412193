#!/usr/bin/env bash
# Sets up, builds and runs the panel against a simulated control unit, the way the installed
# program's "heater-panel --demo" does: from an install staged inside the build tree, in a fresh
# throw-away folder with our default theme and heater-sim behind ports/COM1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DHP_TESTS=OFF

stage=$PWD/build-run/stage
rm -rf "$stage"
cmake --install build-run --prefix "$stage" >/dev/null
exec "$stage/bin/heater-panel" --demo
