#!/usr/bin/env bash
# Builds the Debian package into build-deb/heater-panel_<version>_<arch>.deb and checks it with
# lintian. Installs what it needs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package

version=$(sed -n 's/^project(heater-panel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
out=build-deb
deb=$out/heater-panel_${version}_${arch}.deb

# dpkg-buildpackage writes next to the source tree, so it builds a copy inside build-deb/.
rm -rf "$out"
src=$out/heater-panel-$version
mkdir -p "$src"
tar --exclude-vcs --exclude='./build*' --exclude=./demo -cf - . | tar -xf - -C "$src"

echo "Building $deb (log: $out/build.log)"
if ! (cd "$src" &&
      DEB_BUILD_OPTIONS="parallel=2 noautodbgsym ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed; see $out/build.log" >&2
  exit 1
fi
rm -rf "$src"
if [ ! -f "$deb" ]; then
  echo "package.sh: no $deb: does debian/changelog carry version $version?" >&2
  exit 1
fi

# Warnings fail the build as errors do; the few that stay are overridden with reasons in
# debian/heater-panel.lintian-overrides.
lintian --fail-on error,warning "$deb"
echo "Built $deb"
