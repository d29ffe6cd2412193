#!/usr/bin/env bash
# The ARM lanes, after scripts/test.sh: for arm64 and armhf (or the architectures named), the
# Debian package cross-built and checked with lintian (scripts/package.sh --arch), the unit and
# widgets layers cross-built (build-<arch>/) and run under qemu-user, and the package's panel and
# simulator run under qemu against an X server of this machine. Installs what it needs when
# missing (the architectures, cross compilers, ARM libraries, qemu-user-static).
set -euo pipefail
cd "$(dirname "$0")/.."
arches=("$@")
((${#arches[@]})) || arches=(arm64 armhf)
setup=()
for arch in "${arches[@]}"; do setup+=(--arch "$arch"); done
scripts/setup.sh "${setup[@]}"

# Each step says how long it took, for CI's budget.
step() {
  local began=$SECONDS
  "$@"
  echo "[test-arm] $(((SECONDS - began) / 60)) min $(((SECONDS - began) % 60)) s: $*"
}

version=$(sed -n 's/^project(heater-panel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for arch in "${arches[@]}"; do
  echo "== $arch"
  step scripts/package.sh --arch "$arch"

  triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
  cpu=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_CPU 2>/dev/null)
  # As debhelper configures a cross build, with the emulator for running what it built. The
  # emulated programs find the ARM libraries in this machine's multiarch folders, and the ARM
  # dynamic loader where libc6:<arch> puts it.
  step scripts/build.sh "build-$arch" -DHP_TESTS=ON -DHP_WERROR=ON -DHP_BENCH=OFF \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$cpu" \
    -DCMAKE_CXX_COMPILER="$triplet-g++" -DPKG_CONFIG_EXECUTABLE="/usr/bin/$triplet-pkg-config" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/qemu-$cpu-static"
  step env HP_DEB="$PWD/build-deb/heater-panel_${version}_$arch.deb" \
    ctest --test-dir "build-$arch" --output-on-failure --no-tests=error -j 2 -L 'unit|widgets|package'
done
