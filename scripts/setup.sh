#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running, packaging and testing need (only the
# missing ones). With --package: only what building and checking the Debian package needs.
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

case ${1:-} in
  --package) packages=("${build[@]}" "${package[@]}") ;;
  "") packages=("${build[@]}" "${package[@]}" "${tests[@]}") ;;
  *) echo "usage: setup.sh [--package]" >&2; exit 2 ;;
esac
# The sound tests play to a private PulseAudio server. Only CI installs one: on a desktop the
# package would replace the session's own sound server (PipeWire's, for one); elsewhere those
# tests are skipped.
if [ -z "${1:-}" ] && [ "${CI:-}" = true ]; then packages+=(pulseaudio); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
