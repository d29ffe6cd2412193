#!/usr/bin/env bash
# Sets up, builds and runs the panel in the working directory demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DHP_TESTS=OFF

mkdir -p demo
cd demo
exec ../build-run/src/heater-panel
