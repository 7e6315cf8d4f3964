#!/usr/bin/env bash
# Installs every Debian package Lumivane needs to build, test and run; with
# --bench also what the benchmarks and the fuzz target use.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # libraries we build against
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qcoro-qt6-dev libsqlite3-dev libsqlitecpp-dev
  # DNS-SD advertising of the companion server, and the QR code of its address
  libavahi-client-dev libqrencode-dev
  # whole-buffer inflating, for the quick PNG reader of the thumbnails
  libdeflate-dev
  # image formats beyond the built-in ones (WebP), SVG icons
  qt6-image-formats-plugins libqt6svg6
  # the icon theme the screens' symbols fall back to
  breeze-icon-theme
  # run time: platform plugins and the QML modules the screens import
  qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qttest
  # the import's embedded web page and its message bridge
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qml6-module-qtwebengine qml6-module-qtwebchannel
  # video: QtMultimedia on GStreamer, with the decoders for the clips a library holds
  qt6-multimedia-dev qml6-module-qtmultimedia
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # tests: a virtual display for anything that renders, sqlite3 for inspecting databases,
  # real HTTP clients, and a DNS-SD daemon of their own on the loopback interface
  xvfb xauth sqlite3 curl ffmpeg dbus avahi-daemon avahi-utils
  # the companion's web page in a real browser: headless Chromium driven over WebDriver
  chromium chromium-driver python3-selenium
  # desktop integration: validators for the desktop entry and the AppStream metainfo
  # (the desktop_files test), and rsvg-convert for the icon's PNGs (data/icons/render.sh)
  desktop-file-utils appstream librsvg2-bin
  # the Debian package: its library dependencies (dpkg-shlibdeps) and its checks
  dpkg-dev lintian
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(
    # the HTTP fuzz target: clang with libFuzzer and the sanitizers
    clang-16 libclang-rt-16-dev
    # figures to compare with: load generator, a reference web server, vips thumbnails, peak memory
    wrk nginx-light libvips-tools time
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
