#!/usr/bin/env bash
# Installs the Debian packages and builds everything into build/ (or the folder
# given as BUILD_DIR, with extra CMake options in CMAKE_OPTIONS).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja ${CMAKE_OPTIONS:-}
cmake --build "$build_dir" -j"$(nproc)"
