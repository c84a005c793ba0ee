#!/usr/bin/python3
"""Draws every picture the application shows into resources/images.

Run from the repository root: /usr/bin/python3 tools/art/make_images.py

All line art shares one style: round-capped strokes of 1.6 design pixels,
drawn eight times larger and shrunk, so that edges stay smooth. Pictures the
tray menu scales are written twice, at their design size and at 1.5 times it
("name@1.5x.png"), so that a 144-dpi menu is drawn from pixels made for it.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

OUT = "resources/images"
DESKTOP_ICONS = "data/desktop/icons/hicolor"
FONT_BOLD = "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"
FONT_REGULAR = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"
BLUE_TOP, BLUE_BOTTOM = (33, 110, 196), (16, 62, 128)
SCAN_RED = (230, 57, 70)
ACCENT = (0, 158, 226)
WHITE = (255, 255, 255)
DARK = (2, 7, 10)
GREY_DARK = (60, 66, 72)
SS = 8  # supersampling factor
STROKE = 1.6  # design pixels


class Pen:
    """Draws in design units on a canvas SS times larger."""

    def __init__(self, w, h, scale=1.0, background=(0, 0, 0, 0)):
        self.k = SS * scale
        self.img = Image.new("RGBA", (round(w * self.k), round(h * self.k)), background)
        self.draw = ImageDraw.Draw(self.img)

    def p(self, x, y):
        return (x * self.k, y * self.k)

    def width(self, w=STROKE):
        return max(1, round(w * self.k))

    def line(self, points, colour, w=STROKE):
        pts = [self.p(x, y) for x, y in points]
        self.draw.line(pts, fill=colour, width=self.width(w), joint="curve")
        r = self.width(w) / 2
        for x, y in (pts[0], pts[-1]):
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=colour)

    def circle(self, cx, cy, r, colour, w=STROKE, fill=None):
        box = [self.p(cx - r, cy - r), self.p(cx + r, cy + r)]
        self.draw.ellipse(box, outline=colour, width=self.width(w) if w else 0, fill=fill)

    def arc(self, cx, cy, r, start, end, colour, w=STROKE):
        box = [self.p(cx - r, cy - r), self.p(cx + r, cy + r)]
        self.draw.arc(box, start, end, fill=colour, width=self.width(w))
        half = self.width(w) / 2
        for angle in (start, end):
            x = (cx + r * math.cos(math.radians(angle)) - 0) * self.k
            y = (cy + r * math.sin(math.radians(angle))) * self.k
            x -= math.cos(math.radians(angle)) * half
            y -= math.sin(math.radians(angle)) * half
            self.draw.ellipse([x - half, y - half, x + half, y + half], fill=colour)

    def rect(self, x0, y0, x1, y1, colour, w=STROKE, radius=0.0, fill=None):
        self.draw.rounded_rectangle([self.p(x0, y0), self.p(x1, y1)], radius=radius * self.k, outline=colour,
                                    width=self.width(w) if w else 0, fill=fill)

    def polygon(self, points, fill):
        self.draw.polygon([self.p(x, y) for x, y in points], fill=fill)

    def text(self, x, y, s, font, size, colour, anchor="la"):
        self.draw.text(self.p(x, y), s, font=ImageFont.truetype(font, round(size * self.k)), fill=colour,
                       anchor=anchor)

    def result(self):
        w, h = self.img.size
        return self.img.resize((round(w / SS), round(h / SS)), Image.LANCZOS)


# --- tray-menu row icons, 24 x 24 design pixels ---------------------------

def icon_financial(pen, c):
    pen.line([(3, 9), (12, 3.5), (21, 9)], c)
    pen.line([(3, 9), (21, 9)], c)
    for x in (6, 10, 14, 18):
        pen.line([(x, 11.5), (x, 17.5)], c)
    pen.line([(3.5, 20), (20.5, 20)], c)


def icon_settings(pen, c):
    pen.circle(12, 12, 3.2, c)
    for i in range(8):
        a = math.radians(i * 45)
        pen.line([(12 + 6.2 * math.cos(a), 12 + 6.2 * math.sin(a)), (12 + 9 * math.cos(a), 12 + 9 * math.sin(a))],
                 c, 2.4)
    pen.circle(12, 12, 6.6, c)


def icon_preview(pen, c):
    pen.arc(12, 19.9, 12, 221, 319, c)
    pen.arc(12, 4.1, 12, 41, 139, c)
    pen.circle(12, 12, 3.0, c)
    pen.circle(12, 12, 1.0, c, 0, fill=c)


def icon_test(pen, c):
    pen.circle(12, 12, 9, c)
    pen.line([(7.5, 12.5), (10.8, 15.6), (16.8, 8.8)], c)


def icon_support(pen, c):
    pen.rect(3, 4, 21, 16, c, radius=3)
    pen.line([(8, 16), (8, 20.5), (12.5, 16)], c)
    for x in (8, 12, 16):
        pen.circle(x, 10, 1.1, c, 0, fill=c)


def icon_info(pen, c):
    pen.circle(12, 12, 9, c)
    pen.circle(12, 7.6, 1.2, c, 0, fill=c)
    pen.line([(12, 11), (12, 16.8)], c, 2.0)


def icon_close(pen, c):
    pen.arc(12, 13, 8, -60, 240, c)
    pen.line([(12, 3), (12, 11.5)], c)


ROW_ICONS = {
    "financial": icon_financial,
    "settings": icon_settings,
    "preview": icon_preview,
    "test": icon_test,
    "support": icon_support,
    "info": icon_info,
    "close": icon_close,
}


# --- arrows and battery, 27 x 27 -------------------------------------------

def arrow_down(pen, c):
    pen.line([(8.5, 11), (13.5, 16), (18.5, 11)], c, 2.0)


def arrow_up(pen, c):
    pen.line([(8.5, 16), (13.5, 11), (18.5, 16)], c, 2.0)


def battery(level):
    def draw(pen, _):
        pen.rect(2.5, 8.5, 22.5, 18.5, WHITE, radius=2)
        pen.rect(23.2, 11.5, 25, 15.5, WHITE, 0, radius=0.6, fill=WHITE)
        bars = level // 25
        for i in range(bars):
            x = 5 + i * 4.4
            pen.rect(x, 11, x + 3.3, 16, ACCENT, 0, radius=0.5, fill=ACCENT)
        if bars == 0:
            pen.rect(5, 11, 6.6, 16, SCAN_RED, 0, radius=0.5, fill=SCAN_RED)
    return draw


def save_scaled(name, size, painter, colour=WHITE):
    for scale, suffix in ((1.0, ""), (1.5, "@1.5x")):
        pen = Pen(size, size, scale)
        painter(pen, colour)
        pen.result().save(f"{OUT}/{name}{suffix}.png", optimize=True)


# --- header 280 x 122 ------------------------------------------------------

def slip_mark(pen, x, y, s, paper=(250, 250, 245, 255)):
    """The application's mark: a payment slip with its code line, crossed by the scan line."""
    pen.rect(x, y + s * 0.22, x + s, y + s * 0.78, paper, 0, radius=s * 0.06, fill=paper)
    for i in range(7):
        bx = x + s * 0.1 + i * s * 0.115
        pen.rect(bx, y + s * 0.56, bx + s * 0.05, y + s * 0.66, (40, 40, 40, 255), 0, fill=(40, 40, 40, 255))
    pen.rect(x + s * 0.62, y + s * 0.08, x + s * 0.67, y + s * 0.92, SCAN_RED, 0, fill=SCAN_RED + (255,))


def header(scale):
    pen = Pen(280, 122, scale, DARK + (255,))
    # a thin accent line at the bottom edge separates the header from the rows
    pen.rect(0, 120, 280, 122, ACCENT, 0, fill=ACCENT)
    slip_mark(pen, 22, 33, 52)
    pen.text(90, 56, "Zettik", FONT_BOLD, 34, WHITE, anchor="lm")
    # the tag line under the name is drawn by the menu, in the menu's language
    return pen.result().convert("RGB")


# --- window icons, splash, logo --------------------------------------------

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
    m = s // 6
    draw.rounded_rectangle([m, int(s * 0.28), s - m, int(s * 0.72)], radius=s // 24, fill=(250, 250, 245, 255))
    for i in range(7):
        x = m + s // 14 + i * (s - 2 * m - s // 7) // 7
        draw.rectangle([x, int(s * 0.55), x + s // 22, int(s * 0.64)], fill=(40, 40, 40, 255))
    draw.rectangle([int(s * 0.58), int(s * 0.18), int(s * 0.58) + max(scale, s // 28), int(s * 0.82)],
                   fill=SCAN_RED + (255,))
    return img.resize((px, px), Image.LANCZOS)


def splash():
    w, h = 480, 280
    img = gradient((w, h), BLUE_TOP, BLUE_BOTTOM)
    img.paste(icon(96), (40, 92), icon(96))
    draw = ImageDraw.Draw(img)
    draw.text((160, 96), "Zettik", font=ImageFont.truetype(FONT_BOLD, 56), fill="white")
    draw.text((164, 168), "Desktop 0.8.0b", font=ImageFont.truetype(FONT_BOLD, 18), fill=(210, 225, 245))
    return img.convert("RGB")


def logo():
    img = Image.new("RGBA", (260, 80), (0, 0, 0, 0))
    img.paste(icon(64), (8, 8), icon(64))
    pen = Pen(260, 80)
    pen.text(86, 38, "Zettik", FONT_BOLD, 36, (16, 62, 128, 255), anchor="lm")
    pen.text(88, 64, "Desktop", FONT_REGULAR, 12, GREY_DARK + (255,), anchor="lm")
    return Image.alpha_composite(img, pen.result())


# --- link-type icons of the settings dialog, 100 x 100 ---------------------

def link_usb(pen, c):
    pen.line([(50, 14), (50, 80)], c, 3)
    pen.polygon([(50, 6), (43, 17), (57, 17)], c)
    pen.line([(50, 62), (30, 48), (30, 38)], c, 3)
    pen.rect(25, 30, 35, 40, c, 0, fill=c)
    pen.line([(50, 54), (70, 42), (70, 32)], c, 3)
    pen.circle(70, 28, 5, c, 0, fill=c)
    pen.circle(50, 86, 7, c, 0, fill=c)


def link_bluetooth(pen, c):
    pen.line([(32, 33), (66, 64), (50, 80), (50, 20), (66, 36), (32, 67)], c, 4)


def link_wifi(pen, c):
    for r in (14, 28, 42):
        pen.arc(50, 76, r, 225, 315, c, 4)
    pen.circle(50, 76, 5, c, 0, fill=c)


if __name__ == "__main__":
    for name, painter in ROW_ICONS.items():
        save_scaled(f"tray-{name}", 24, painter, WHITE)
        save_scaled(f"tray-{name}-blue", 24, painter, ACCENT)
    save_scaled("tray-popup", 27, arrow_down, WHITE)
    save_scaled("tray-popup-blue", 27, arrow_down, ACCENT)
    save_scaled("tray-popdown", 27, arrow_up, WHITE)
    save_scaled("tray-popdown-blue", 27, arrow_up, ACCENT)
    for level in (0, 25, 50, 75, 100):
        save_scaled(f"battery{level:02d}", 27, battery(level))
    header(1.0).save(f"{OUT}/tray-menu-header.png", optimize=True)
    header(1.5).save(f"{OUT}/tray-menu-header@1.5x.png", optimize=True)
    for name, painter in (("usb", link_usb), ("bluetooth", link_bluetooth), ("wifi", link_wifi)):
        pen = Pen(100, 100)
        painter(pen, ACCENT + (255,))
        pen.result().save(f"{OUT}/{name}.png", optimize=True)
    for px in (16, 32, 64, 256):
        icon(px).save(f"{OUT}/icon{px}.png", optimize=True)
    # The desktop's icon theme: the same drawing at the sizes menus and
    # launchers ask for (data/desktop/zettik.svg is its scalable twin).
    for px in (16, 24, 32, 48, 64, 128, 256):
        os.makedirs(f"{DESKTOP_ICONS}/{px}x{px}/apps", exist_ok=True)
        icon(px).save(f"{DESKTOP_ICONS}/{px}x{px}/apps/zettik.png", optimize=True)
    splash().save(f"{OUT}/splash.png", optimize=True)
    logo().save(f"{OUT}/logo.png", optimize=True)
