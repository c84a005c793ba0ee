#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang-tidy shellcheck
    clang libclang-rt-14-dev llvm-14
    qtbase5-dev libqt5serialport5-dev libqt5websockets5-dev
    libqt5webchannel5-dev qtwebengine5-dev libqt5svg5-dev
    qttranslations5-l10n
    libopencv-dev
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng
    libzxing-dev libzbar-dev libpoppler-qt5-dev poppler-utils
    duktape-dev libmbedtls-dev
    libx11-dev libxtst-dev libbluetooth-dev libudev-dev
    libwayland-dev libxkbcommon-dev
    fonts-ocr-b fonts-open-sans
    xvfb xdotool x11-xkb-utils x11-utils trayer xauth socat openssl
    sway qtwayland5 mutter xdg-desktop-portal dbus-daemon grim
    python3 python3-qrcode python3-pil python3-numpy
    chromium
    dpkg-dev lintian desktop-file-utils appstream
)
# The web page test runs under node; a node of its own (with npm) is kept.
command -v npm >/dev/null || packages+=(nodejs npm)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
