#!/usr/bin/env bash
# Trains the "codeline" OCR language data from the OCR-B font and writes
# codeline.traineddata beside this script. Legacy (shape classifier) engine
# only: it reads the code-line font better and faster than an LSTM model, and
# a file with only legacy data makes OEM_DEFAULT run the legacy engine.
#
#   tools/train-codeline/train.sh [work-folder]
#
# Needs: tesseract-ocr (training tools), fonts-ocr-b, python3-pil, python3-numpy.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=${1:-$(mktemp -d)}
lang=codeline
font=OCRB
seed=${CODELINE_SEED:-1000}
lines=${CODELINE_LINES:-500}
# The training tools are multi-threaded through OpenMP, which only slows
# them down on small machines.
export OMP_THREAD_LIMIT=1

mkdir -p "$work"
cd "$work"
rm -f ./*.tr ./*.box ./*.tif unicharset font_properties inttemp pffmtable normproto shapetable "$lang".*

# Clean and lightly degraded samples only: heavily eroded or dilated glyphs
# make the shape classifier confuse 0, 2, 3 and 5.
/usr/bin/python3 "$here/render.py" --seed "$seed" --count "$lines" --out "$work" --training \
    --levels clean,light,clean --frame --tiff "$lang.$font.exp0"

tesseract "$lang.$font.exp0.tif" "$lang.$font.exp0" --psm 6 box.train 2>box.train.log
unicharset_extractor --output_unicharset unicharset "$lang.$font.exp0.box" >/dev/null
# font name, italic, bold, fixed pitch, serif, fraktur
echo "$font 0 0 1 0 0" >font_properties
shapeclustering -F font_properties -U unicharset ./*.tr >shapeclustering.log 2>&1
mftraining -F font_properties -U unicharset -O "$lang.unicharset" ./*.tr >mftraining.log 2>&1
cntraining ./*.tr >cntraining.log 2>&1
for f in inttemp pffmtable normproto shapetable; do mv "$f" "$lang.$f"; done

# Layout parameters that travel inside the data file: the glyphs have a fixed
# pitch, and without these the engine puts spurious blanks beside "1" and
# before ">".
cat >"$lang.config" <<CFG
tosp_min_sane_kn_sp 3
assume_fixed_pitch_char_segment 1
CFG

combine_tessdata "$lang." >combine.log 2>&1
cp "$lang.traineddata" "$here/$lang.traineddata"
echo "wrote $here/$lang.traineddata"
