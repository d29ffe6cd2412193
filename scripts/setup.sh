#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running, packaging and testing need (only the
# missing ones). With --package: only what building and checking the Debian package needs.
# With --arch ARCH (arm64, armhf; may be given more than once): besides, what cross-building for
# ARCH needs (the architecture added to dpkg, the cross compilers, the ARCH libraries) and
# running its programs under qemu-user; without --package also the ARCH libraries its tests use.
set -euo pipefail

build=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev
  libpng-dev libjpeg-dev zlib1g-dev libpulse-dev
  fonts-liberation
)
package=(build-essential debhelper dpkg-dev lintian desktop-file-utils appstream)
tests=(libgtest-dev xvfb xauth x11-utils xdotool trayer twm openbox imagemagick python3
       clang-14 libclang-rt-14-dev libxcb-damage0-dev libxcb-xtest0-dev
       dbus-daemon python3-dbus python3-gi xfce4-panel sway waybar xwayland grim)

# What the package's Build-Depends name for the host architecture, in a cross build.
cross_build=(qt6-base-dev libgl-dev libxcb1-dev libpng-dev libjpeg-dev zlib1g-dev libpulse-dev
             pkg-config)
# The cross-built tests, and the xcb platform its panel shows its window with.
cross_tests=(libgtest-dev qt6-qpa-plugins)

usage() { echo "usage: setup.sh [--package] [--arch ARCH]..." >&2; exit 2; }
only_package=false
arches=()
while (($#)); do
  case $1 in
    --package) only_package=true ;;
    --arch) (($# >= 2)) || usage; arches+=("$2"); shift ;;
    --arch=*) arches+=("${1#--arch=}") ;;
    *) usage ;;
  esac
  shift
done

if $only_package; then
  packages=("${build[@]}" "${package[@]}")
else
  packages=("${build[@]}" "${package[@]}" "${tests[@]}")
  # The sound tests play to a private PulseAudio server. Only CI installs one: on a desktop the
  # package would replace the session's own sound server (PipeWire's, for one); elsewhere those
  # tests are skipped.
  if [ "${CI:-}" = true ]; then packages+=(pulseaudio); fi
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
for arch in ${arches[@]+"${arches[@]}"}; do
  case $arch in
    arm64 | armhf) ;;
    *) echo "setup.sh: no cross build for '$arch' (arm64, armhf)" >&2; exit 2 ;;
  esac
  if [ "$arch" = "$(dpkg --print-architecture)" ]; then continue; fi
  if [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" $arch "* ]]; then
    echo "Adding the architecture $arch to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
  fi
  packages+=("crossbuild-essential-$arch" qemu-user-static "${cross_build[@]/%/:$arch}")
  $only_package || packages+=("${cross_tests[@]/%/:$arch}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  # Other programs may be installing at the same time: wait for dpkg's lock instead of failing.
  apt=(apt-get -o DPkg::Lock::Timeout=900)
  "${sudo_cmd[@]}" "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
