#!/bin/sh
# Generates fresh handheld-sweep corpora into the build folder (not committed)
# and scores the pipeline on each: bench/pipeline/handheld.sh BUILD SEED...
# Each corpus: 150 code lines, 40 QR bills, 100 IBANs, 30 plain-text slips.
set -e
build=${1:?usage: $0 BUILD SEED...}
shift
src=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$build" --target bench_pipeline_accuracy
for seed in "$@"; do
    dir="$build/corpora/handheld-$seed"
    if [ ! -f "$dir/text-029.truth.json" ]; then
        /usr/bin/python3 "$src/tools/scan-synth/scan_synth.py" --out "$dir" --seed "$seed" --handheld \
            --codeline 150 --qr 40 --iban 100 --text 30
    fi
    echo "== seed $seed ($(uptime | sed 's/.*load/load/'))"
    "$build/bin/bench_pipeline_accuracy" "$dir"
done
