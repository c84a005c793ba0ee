#!/usr/bin/env bash
# Takes the README's pictures of the tray menu (96 and 144 dpi, connected and
# not) and of each settings tab (the connection tab also while a test runs
# and after it failed, and Qt's button texts in each language) under a
# private Xvfb, into docs/screenshots.
# Run from the repository root after a build: scripts/screenshots.sh [build folder]
set -euo pipefail

build=${1:-build}
out=docs/screenshots
shots="$build/bin/zettik-ui-shots"
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

for dpi in 96 144; do
    QT_FONT_DPI=$dpi xvfb-run -a -s "-screen 0 1280x1024x24" "$shots" "$out" menu
done
# The dialog's changed tabs also at 144 dpi; the screen holds them there.
for dpi in 96 144; do
    QT_FONT_DPI=$dpi xvfb-run -a -s "-screen 0 1600x1200x24" "$shots" "$out" dialog
done
