#!/usr/bin/env bash
# Installs every Debian package Quillnest needs to build, test and run.
# Idempotent: packages already installed are skipped, and nothing is done when all are present.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make git ccache mold
  # the sources' layout check (make test)
  clang-format
  # Qt 6 and its plugins
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-pdf-dev qt6-positioning-dev
  qt6-svg-dev libqt6svg6 qt6-image-formats-plugins qt6-qpa-plugins libgl-dev qcoro-qt6-dev
  # playback through GStreamer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # storage, sync server, media
  libsqlite3-dev libcpp-httplib-dev libboost-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libheif-dev libexiv2-dev
  # differences of two texts (the caret kept through a change from outside)
  libdtl-dev
  # place names and place search (GeoNames cities)
  libgeonames-dev libglib2.0-dev
  # passcode storage and account check
  qtkeychain-qt6-dev libsecret-1-0 libpam0g-dev libsodium-dev libicu-dev
  # whether an X screen composes windows (popovers without a compositor)
  libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libmd4c-dev
  fonts-dejavu-core ffmpeg exiv2 xvfb xauth xdotool gnome-keyring dbus libsecret-tools
  libpam-wrapper
  # accessibility switched on in process, as a screen reader does (the secret fields' test)
  qt6-base-private-dev
  # a small window manager: focus on a real X server, as a desktop gives it, for the lock's tests
  matchbox-window-manager
  # a window manager that activates through _NET_ACTIVE_WINDOW and copies titles (the lock's tests)
  openbox x11-utils
  # colour emoji in titles, tags and bodies (without a colour font they draw as boxes)
  fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
