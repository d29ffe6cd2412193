#!/usr/bin/env bash
# Builds the Debian package into build-deb/heater-panel_<version>_<arch>.deb and checks it with
# lintian. Installs what it needs when missing. With --arch ARCH (arm64, armhf) it cross-builds
# the package for that architecture (dpkg-buildpackage --host-arch, Debian's multiarch
# libraries); without, it builds for this machine's own.
set -euo pipefail
cd "$(dirname "$0")/.."

build_arch=$(dpkg --print-architecture)
arch=$build_arch
case $# in
  0) ;;
  1) [[ $1 == --arch=?* ]] && arch=${1#--arch=} || set -- --usage ;;
  2) [ "$1" = --arch ] && arch=$2 || set -- --usage ;;
  *) set -- --usage ;;
esac
if [ "${1:-}" = --usage ]; then
  echo "usage: package.sh [--arch arm64|armhf]" >&2
  exit 2
fi
if [ "$arch" = "$build_arch" ]; then
  scripts/setup.sh --package
  host=()
else
  scripts/setup.sh --package --arch "$arch"
  host=(--host-arch "$arch")
fi

version=$(sed -n 's/^project(heater-panel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build-deb
deb=$out/heater-panel_${version}_${arch}.deb
log=$out/build-$arch.log

# dpkg-buildpackage writes next to the source tree, so it builds a copy inside build-deb/;
# each architecture's copy and results are its own, so packages of several stay side by side.
src=$out/$arch/heater-panel-$version
rm -rf "${out:?}/$arch" "$out"/heater-panel_*_"$arch".*
mkdir -p "$src"
tar --exclude-vcs --exclude='./build*' --exclude=./demo -cf - . | tar -xf - -C "$src"

echo "Building $deb (log: $log)"
if ! (cd "$src" &&
      DEB_BUILD_OPTIONS="parallel=2 noautodbgsym ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc ${host[@]+"${host[@]}"}) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package.sh: dpkg-buildpackage failed; see $log" >&2
  exit 1
fi
mv "$out/$arch"/heater-panel_*_"$arch".* "$out/"
rm -rf "${out:?}/$arch"
if [ ! -f "$deb" ]; then
  echo "package.sh: no $deb: does debian/changelog carry version $version?" >&2
  exit 1
fi

# Warnings fail the build as errors do; the few that stay are overridden with reasons in
# debian/heater-panel.lintian-overrides.
lintian --fail-on error,warning "$deb"
echo "Built $deb"
