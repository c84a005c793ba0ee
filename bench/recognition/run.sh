#!/usr/bin/env bash
# Generates the held-out material and runs the recognition benchmark:
#   bench/recognition/run.sh [build-folder]      (default: build)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
data="$build/bench-data/recognition"
# 330 code lines from a seed the training never used, in the pipeline's form
# (tight cut, ink 255 on 0), a third each clean, lightly and harshly degraded.
/usr/bin/python3 "$src/tools/train-codeline/render.py" --seed 20261215 --count 330 --out "$data/lines"
/usr/bin/python3 "$src/bench/recognition/make_qr_bills.py" --seed 77 --count 60 --out "$data/qr"
cmake --build "$build" --target bench_recognition
"$build/bin/bench_recognition" "$data/lines" "$data/qr"
