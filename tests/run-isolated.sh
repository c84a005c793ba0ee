#!/usr/bin/env bash
# Runs one test program with a home and config folder of its own, removed afterwards,
# so that no test reads or writes the real user's settings, log or recordings.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/zettik-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
# A test must never type into the developer's own desktop: tests that need an X
# server start their own.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$@"
