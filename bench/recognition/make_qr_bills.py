#!/usr/bin/python3
"""Generates payment-part images of QR bills for the recognition benchmark:
a Swiss QR bill payload in a QR code (error correction M) with the Swiss cross
printed over its centre, beside a few lines of text, dark on white. Levels:
clean (sharp grey), degraded (turned, blurred, noisy, low contrast, uneven
light) and binarised (the degraded picture thresholded, as the classifier
sees it). Writes OUT/qr.tsv: file <TAB> level <TAB> payload bytes in hex."""
import argparse
import os
import random
import sys

import numpy as np
import qrcode
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "train-codeline"))
import codelines  # noqa: E402  (check digits of the slips' references)

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NAMES = ["Muster AG", "Robert Schneider SA", "Pia-Maria Rutschmann-Schnyder", "Hans Meier", "Zahlungsempf\u00e4nger GmbH"]
TOWNS = [("8000", "Z\u00fcrich"), ("2501", "Biel"), ("9400", "Rorschach"), ("1700", "Fribourg"), ("3001", "Bern")]


def payload(rng):
    name = rng.choice(NAMES)
    zip_code, town = rng.choice(TOWNS)
    ref = codelines.with_check(codelines.digits(rng, 26))
    amount = "%d.%02d" % (rng.randrange(1, 100000), rng.randrange(100))
    lines = ["SPC", "0200", "1", "CH44319991230008890%02d" % rng.randrange(100), "S", name,
             "Musterstrasse", str(rng.randrange(1, 200)), zip_code, town, "CH",
             "", "", "", "", "", "", "", amount, "CHF", "S", rng.choice(NAMES), "Hauptgasse",
             str(rng.randrange(1, 99)), zip_code, town, "CH", "QRR", ref,
             rng.choice(["", "Rechnung %d" % rng.randrange(10000), "Auftrag vom 15.06.2020"]), "EPD"]
    return "\n".join(lines)


def qr_with_cross(text, module):
    qr = qrcode.QRCode(error_correction=qrcode.constants.ERROR_CORRECT_M, box_size=module, border=4)
    qr.add_data(text.encode("utf-8"))
    qr.make(fit=True)
    img = qr.make_image(fill_color="black", back_color="white").convert("L")
    side = img.size[0] - 8 * module  # the code without its quiet zone
    c = img.size[0] / 2
    d = ImageDraw.Draw(img)
    # 7 mm cross on a 46 mm code: a white-bordered black square with a white cross.
    outer = side * 7 / 46 / 2
    inner = outer * 0.86
    d.rectangle([c - outer, c - outer, c + outer, c + outer], fill=255)
    d.rectangle([c - inner, c - inner, c + inner, c + inner], fill=0)
    arm, bar = inner * 0.6, inner * 0.2
    d.rectangle([c - bar, c - arm, c + bar, c + arm], fill=255)
    d.rectangle([c - arm, c - bar, c + arm, c + bar], fill=255)
    return img


def payment_part(rng, text, module):
    code = qr_with_cross(text, module)
    w, h = code.size
    page = Image.new("L", (w + 8 * module * 8, h + 4 * module), 255)
    page.paste(code, (2 * module, 2 * module))
    font = ImageFont.truetype(FONT, max(10, 3 * module))
    d = ImageDraw.Draw(page)
    y = 3 * module
    for line in text.split("\n")[3:11]:
        if line:
            d.text((w + 4 * module, y), line, font=font, fill=0)
            y += int(font.size * 1.4)
    return page


def degrade(rng, img):
    img = img.rotate(rng.uniform(-4, 4), resample=Image.BICUBIC, expand=True, fillcolor=255)
    img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.6, 1.3)))
    a = np.asarray(img, dtype=np.float32) / 255.0
    ink, paper = rng.uniform(30, 90), rng.uniform(170, 235)
    a = ink + a * (paper - ink)
    yy, xx = np.mgrid[0:a.shape[0], 0:a.shape[1]]
    a = a * (1.0 - rng.uniform(0, 0.25) * xx / a.shape[1])  # light falling off to one side
    a = a + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(4, 14), a.shape)
    return Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=77)
    ap.add_argument("--count", type=int, default=60, help="images per level")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    rows = []
    for i in range(args.count):
        text = payload(rng)
        clean = payment_part(rng, text, rng.choice([3, 4, 5, 6]))
        degraded = degrade(rng, clean)
        grey = np.asarray(degraded, dtype=np.float32)
        binary = Image.fromarray(np.where(grey < (grey.min() + grey.max()) / 2, 0, 255).astype(np.uint8))
        esc = text.encode("utf-8").hex()
        for level, img in (("clean", clean), ("degraded", degraded), ("binarised", binary)):
            name = "qr-%s-%03d.png" % (level, i)
            img.save(os.path.join(args.out, name))
            rows.append("%s\t%s\t%s" % (name, level, esc))
    with open(os.path.join(args.out, "qr.tsv"), "w") as fh:
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
