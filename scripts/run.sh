#!/usr/bin/env bash
# Sets up, builds and runs the panel in the working directory demo/, with our default
# theme and a simulated control unit behind ports/COM1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DHP_TESTS=OFF

mkdir -p demo
rm -rf demo/Image demo/sound
cp -r build-run/theme/default/Image build-run/theme/default/sound demo/

build-run/tools/heater-sim/heater-sim --dir demo --port COM1 --log demo/heater-sim.log &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
# The simulator links ports/COM1 once its pseudo-terminal is ready.
for _ in $(seq 50); do [ -L demo/ports/COM1 ] && break; sleep 0.1; done

cd demo
../build-run/src/heater-panel
