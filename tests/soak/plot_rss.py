#!/usr/bin/env python3
"""Draws the resident-memory curve of a soak run as a small PNG.

Usage: plot_rss.py SOAK.csv OUT.png [--drop-every N]

SOAK.csv is what tst_soak writes to ZETTIK_SOAK_CSV (scan, seconds, rss_kb,
threads, fds). Drawn with PIL alone, which the tools already need, so that no
plotting library has to be installed for one picture.
"""
import csv
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 720, 360
LEFT, RIGHT, TOP, BOTTOM = 70, 20, 40, 50
FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
Y_STEP_MB = 5  # grid lines every this many MiB


def font(size):
    try:
        return ImageFont.truetype(FONT_PATH, size)
    except OSError:
        return ImageFont.load_default()


def nice_step(span, target_lines):
    raw = span / max(1, target_lines)
    for step in (1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000):
        if step >= raw:
            return step
    return raw


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    drop_every = 0
    if "--drop-every" in argv:
        drop_every = int(argv[argv.index("--drop-every") + 1])
    with open(argv[1], newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        sys.stderr.write("no samples in %s\n" % argv[1])
        return 1
    scans = [int(r["scan"]) for r in rows]
    rss = [int(r["rss_kb"]) / 1024.0 for r in rows]

    low = Y_STEP_MB * int(min(rss) // Y_STEP_MB)
    high = Y_STEP_MB * (int(max(rss) // Y_STEP_MB) + 1)
    last = scans[-1]
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def x_of(scan):
        return LEFT + plot_w * scan / last

    def y_of(mb):
        return TOP + plot_h * (high - mb) / (high - low)

    img = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(img)
    small, title = font(12), font(14)
    mb = low
    while mb <= high:
        y = y_of(mb)
        draw.line([(LEFT, y), (WIDTH - RIGHT, y)], fill=(225, 225, 225))
        draw.text((LEFT - 8, y), "%d" % mb, font=small, fill="black", anchor="rm")
        mb += Y_STEP_MB
    x_step = nice_step(last, 10)
    scan = 0
    while scan <= last:
        x = x_of(scan)
        draw.line([(x, TOP + plot_h), (x, TOP + plot_h + 4)], fill="black")
        draw.text((x, TOP + plot_h + 8), "%d" % scan, font=small, fill="black", anchor="mt")
        scan += x_step
    if drop_every:
        for scan in range(drop_every, last, drop_every):
            x = x_of(scan)
            draw.line([(x, TOP), (x, TOP + plot_h)], fill=(250, 200, 120))
    draw.rectangle([LEFT, TOP, LEFT + plot_w, TOP + plot_h], outline="black")
    draw.line([(x_of(s), y_of(m)) for s, m in zip(scans, rss)], fill=(30, 90, 200), width=2)

    draw.text((LEFT, 12), "Zettik resident memory over %d scans" % last, font=title, fill="black")
    if drop_every:
        draw.text((WIDTH - RIGHT, 14), "orange: connection dropped", font=small, fill=(200, 120, 20), anchor="ra")
    draw.text((LEFT + plot_w / 2, HEIGHT - 16), "scan", font=small, fill="black", anchor="mm")
    draw.text((14, TOP + plot_h / 2), "MiB", font=small, fill="black", anchor="mm")
    img.save(argv[2], optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
