#!/usr/bin/python3
"""Renders the text fixtures of the recognizer tests: lines of a plain
sans-serif face, ink 255 on 0 as the pipeline hands regions to the OCR."""
import os

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
PIXEL_SIZE = 32
FIXTURES = {
    "iban-line.png": ["CH93 0076 2011"],
    "iban-label.png": ["IBAN"],
    "digits.png": ["0076"],
    "total.png": ["Total: 42.50"],
    "two-lines.png": ["PAY TO ACCOUNT", "IBAN CH93 0076"],
}


def render(lines):
    font = ImageFont.truetype(FONT, PIXEL_SIZE)
    line_height = 2 * PIXEL_SIZE
    img = Image.new("L", (PIXEL_SIZE * 16, line_height * len(lines) + PIXEL_SIZE), 0)
    draw = ImageDraw.Draw(img)
    for i, text in enumerate(lines):
        draw.text((PIXEL_SIZE, PIXEL_SIZE // 2 + line_height * i), text, font=font, fill=255)
    return img.point(lambda v: 255 if v >= 128 else 0)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, lines in FIXTURES.items():
        render(lines).save(os.path.join(here, name), optimize=True)
