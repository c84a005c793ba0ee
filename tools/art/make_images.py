#!/usr/bin/python3
"""Draws the application's window icons and splash picture into resources/images.

Run from the repository root: /usr/bin/python3 tools/art/make_images.py
"""
from PIL import Image, ImageDraw, ImageFont

OUT = "resources/images"
FONT = "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"
BLUE_TOP, BLUE_BOTTOM = (33, 110, 196), (16, 62, 128)
SCAN_RED = (230, 57, 70)


def gradient(size, top, bottom):
    img = Image.new("RGBA", size)
    draw = ImageDraw.Draw(img)
    for y in range(size[1]):
        t = y / max(1, size[1] - 1)
        draw.line([(0, y), (size[0], y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    return img


def icon(px):
    scale = 4  # draw large, shrink for smooth edges
    s = px * scale
    base = gradient((s, s), BLUE_TOP, BLUE_BOTTOM)
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, s - 1, s - 1], radius=s // 5, fill=255)
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    img.paste(base, (0, 0), mask)
    draw = ImageDraw.Draw(img)
    # a payment slip with its code line, and the scan line crossing it
    m = s // 6
    draw.rounded_rectangle([m, int(s * 0.28), s - m, int(s * 0.72)], radius=s // 24, fill=(250, 250, 245, 255))
    for i in range(7):
        x = m + s // 14 + i * (s - 2 * m - s // 7) // 7
        draw.rectangle([x, int(s * 0.55), x + s // 22, int(s * 0.64)], fill=(40, 40, 40, 255))
    draw.rectangle([int(s * 0.58), int(s * 0.18), int(s * 0.58) + max(scale, s // 28), int(s * 0.82)], fill=SCAN_RED + (255,))
    return img.resize((px, px), Image.LANCZOS)


def splash():
    w, h = 480, 280
    img = gradient((w, h), BLUE_TOP, BLUE_BOTTOM)
    img.paste(icon(96), (40, 92), icon(96))
    draw = ImageDraw.Draw(img)
    draw.text((160, 96), "Zettik", font=ImageFont.truetype(FONT, 56), fill="white")
    draw.text((164, 168), "Desktop 0.8.0b", font=ImageFont.truetype(FONT, 18), fill=(210, 225, 245))
    return img.convert("RGB")


if __name__ == "__main__":
    for px in (16, 32, 64, 256):
        icon(px).save(f"{OUT}/icon{px}.png", optimize=True)
    splash().save(f"{OUT}/splash.png", optimize=True)
