#!/usr/bin/python3
"""Renders OCR-B code lines the way the scan pipeline hands them to the OCR
engine: binary, ink 255 on a background of 0, cut tight around the glyphs and
(with --frame) surrounded by the 3-pixel frame of 0 that the recognizer adds.
Degradations (rotation, blur, noise, stroke thickness through the threshold)
are applied to the grey image before binarisation, as on a real scan.

Writes, per line, LINE.png plus one row in OUT/lines.tsv:
    file <TAB> text <TAB> level <TAB> boxes
where boxes are "x0,y0,x1,y1" per non-blank character (top-left origin,
exclusive right/bottom) in the written image. With --tiff the lines are also
collected into one multi-page TIFF with a Tesseract box file, for training.
"""
import argparse
import math
import os
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import codelines

FONT = "/usr/share/fonts/opentype/ocr-b/OCRB.otf"
SUPERSAMPLE = 4
FRAME_PX = 3
CHARSET = "0123456789>+<"

# (rotation deg, blur sigma px, noise sigma grey levels, threshold range)
LEVELS = {
    "clean": (0.0, (0.2, 0.4), (0, 0), (120, 136)),
    "light": (0.6, (0.3, 0.8), (0, 10), (105, 150)),
    "harsh": (1.5, (0.7, 1.3), (10, 28), (85, 170)),
}


def ink_box(font, ch):
    """Ink extent of one character drawn at the origin."""
    size = font.size * 2
    img = Image.new("L", (size, size), 0)
    ImageDraw.Draw(img).text((0, 0), ch, font=font, fill=255)
    return img.getbbox()


_DIGIT_BOX_AT_100 = None  # ink box of "0" at size 100, measured once


def render(text, glyph_h, level, rng):
    global _DIGIT_BOX_AT_100
    rot_max, blur, noise, thres = LEVELS[level]
    if _DIGIT_BOX_AT_100 is None:
        _DIGIT_BOX_AT_100 = ink_box(ImageFont.truetype(FONT, 100), "0")
    digit_h = _DIGIT_BOX_AT_100[3] - _DIGIT_BOX_AT_100[1]
    font = ImageFont.truetype(FONT, max(8, round(100 * glyph_h * SUPERSAMPLE / digit_h)))
    pitch = font.getlength("0")
    margin = int(font.size)
    width = int(pitch * len(text)) + 2 * margin
    height = int(font.size * 1.2) + 2 * margin
    canvas = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(canvas)
    boxes = []
    cache = {}
    for i, ch in enumerate(text):
        x = margin + i * pitch
        if ch == " ":
            continue
        draw.text((x, margin), ch, font=font, fill=0)
        if ch not in cache:
            cache[ch] = ink_box(font, ch)
        b = cache[ch]
        boxes.append((ch, x + b[0], margin + b[1], x + b[2], margin + b[3]))

    angle = rng.uniform(-rot_max, rot_max)
    if angle:
        canvas = canvas.rotate(angle, resample=Image.BICUBIC, fillcolor=255)
        cx, cy = width / 2, height / 2
        a = math.radians(angle)
        ca, sa = math.cos(a), math.sin(a)

        def turn(px, py):
            dx, dy = px - cx, py - cy
            # PIL turns counter-clockwise on screen (y down).
            return cx + dx * ca + dy * sa, cy - dx * sa + dy * ca

        turned = []
        for ch, x0, y0, x1, y1 in boxes:
            pts = [turn(px, py) for px, py in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]
            xs, ys = [p[0] for p in pts], [p[1] for p in pts]
            turned.append((ch, min(xs), min(ys), max(xs), max(ys)))
        boxes = turned

    small = canvas.resize((width // SUPERSAMPLE, height // SUPERSAMPLE), Image.BOX)
    sigma = rng.uniform(*blur)
    if sigma > 0:
        small = small.filter(ImageFilter.GaussianBlur(sigma))
    grey = np.asarray(small, dtype=np.float32)
    n = rng.uniform(*noise)
    if n > 0:
        grey = grey + np.random.default_rng(rng.randrange(1 << 30)).normal(0, n, grey.shape)
    binary = np.where(grey < rng.uniform(*thres), 255, 0).astype(np.uint8)

    ys, xs = np.nonzero(binary)
    if len(xs) == 0:
        return None, None
    # Cut tight around the glyph boxes, as the classifier's region is the
    # union of its glyph rectangles.
    s = SUPERSAMPLE
    left = int(min(b[1] for b in boxes) / s)
    top = int(min(b[2] for b in boxes) / s)
    right = int(math.ceil(max(b[3] for b in boxes) / s))
    bottom = int(math.ceil(max(b[4] for b in boxes) / s))
    out = binary[top:bottom, left:right]
    scaled = []
    for ch, x0, y0, x1, y1 in boxes:
        scaled.append((ch, int(x0 / s) - left, int(y0 / s) - top,
                       int(math.ceil(x1 / s)) - left, int(math.ceil(y1 / s)) - top))
    return out, scaled


def training_text(rng):
    """Half real code lines, half even mixes of the charset so that the rare
    separators get as many samples as the digits."""
    if rng.random() < 0.5:
        return codelines.random_line(rng)
    n = rng.randrange(8, 30)
    return "".join(rng.choice(CHARSET) for _ in range(n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--levels", default="clean,light,harsh")
    ap.add_argument("--min-height", type=int, default=18)
    ap.add_argument("--max-height", type=int, default=40)
    ap.add_argument("--frame", action="store_true", help="add the 3-pixel frame of 0")
    ap.add_argument("--training", action="store_true", help="mixed texts instead of code lines")
    ap.add_argument("--layouts", help="comma-separated layout numbers (default: all)")
    ap.add_argument("--tiff", help="also write a multi-page TIFF and box file with this base name")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    levels = args.levels.split(",")
    layouts = [int(t) for t in args.layouts.split(",")] if args.layouts else []
    os.makedirs(args.out, exist_ok=True)
    pages, box_lines, rows = [], [], []
    i = 0
    while i < args.count:
        level = levels[i % len(levels)]
        if args.training:
            text = training_text(rng)
        elif layouts:
            text = codelines.line_of_type(rng, layouts[i % len(layouts)])
        else:
            text = codelines.random_line(rng)
        img, boxes = render(text, rng.randint(args.min_height, args.max_height), level, rng)
        if img is None:
            continue
        f = FRAME_PX if args.frame else 0
        if f:
            img = np.pad(img, f, constant_values=0)
            boxes = [(c, x0 + f, y0 + f, x1 + f, y1 + f) for c, x0, y0, x1, y1 in boxes]
        name = "line%04d.png" % i
        if args.tiff:
            h = img.shape[0]
            for c, x0, y0, x1, y1 in boxes:
                box_lines.append("%s %d %d %d %d %d" % (c, x0, h - y1, x1, h - y0, len(pages)))
            pages.append(Image.fromarray(img))
        else:
            Image.fromarray(img).save(os.path.join(args.out, name))
        rows.append("%s\t%s\t%s\t%s" % (name, text, level,
                                         " ".join("%d,%d,%d,%d" % b[1:] for b in boxes)))
        i += 1
    with open(os.path.join(args.out, "lines.tsv"), "w") as fh:
        fh.write("\n".join(rows) + "\n")
    if args.tiff:
        base = os.path.join(args.out, args.tiff)
        pages[0].save(base + ".tif", save_all=True, append_images=pages[1:], compression="tiff_lzw")
        with open(base + ".box", "w") as fh:
            fh.write("\n".join(box_lines) + "\n")


if __name__ == "__main__":
    main()
