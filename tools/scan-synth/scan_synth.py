#!/usr/bin/python3
"""Synthetic ".zkscan" recordings of a handheld scanner pulled over a slip.

Each recording is what the device would send for one host-stitched scan:
the scan-button press, MRV run-length frames cut from a rendered slip band
(with hand speed, vertical drift, blur, noise and binarisation as the device
does it), paced at camera rate, and the button release. Beside each
recording NAME.zkscan the truth is written as NAME.truth.json.

    scan_synth.py --out DIR [--seed N] [--codeline N] [--qr N] [--iban N] [--text N] [--png]
                  [--handheld] [--zero-run LO-HI] [--steps LO-HI] [--frames mrv|png|jpeg]
                  [--picture] [--name NAME]

Without --handheld the recordings are those of the committed corpus (fixed
320 x 96 frames, 40-80 % overlap). --handheld draws sweeps as people make
them: frame sizes per scan, a hand speed that changes smoothly within the
sweep, drift that accumulates, a tilted line, heavier noise and blur, glyphs
and IBAN print of many sizes and fonts, blank paper before and after the
line, a label line above or below it and references with long runs of
zeros. Either way the truth file also holds the geometry of the sweep:
"bandWidth" (the width a perfect stitch has), "printWidth" (the same for
the frames from the first to the last that show print) and "offsets" (each
frame's top-left corner on the slip band, in recording order).

Sweeps of code lines with long runs of equal glyphs, where the stitcher
has the least to go by, without --handheld:

    --zero-run LO-HI   every code line's reference starts with LO to HI zeros
    --steps LO-HI      each frame step drawn on its own, LO to HI percent of
                       the frame width (no smooth hand speed)
    --frames FORMAT    mrv (the device's binarised run-length frames), or png
                       or jpeg: grey frames (blurred and noisy, not binarised)
                       in the JPEG frame message
    --picture          the frames are cut from one picture of the slip (blur
                       and noise once), not each seen by the camera anew

For example the sweeps of tests/corpus/zeros-*:
    scan_synth.py --out DIR --seed 2511 --codeline 300 --qr 0 --iban 0 --text 0 \
                  --zero-run 10-15 --steps 25-40 --picture
"""

import argparse
import io
import json
import os
import struct

import numpy as np
import qrcode
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import slips

OCRB_FONT = "/usr/share/fonts/opentype/ocr-b/OCRB.otf"
SANS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

MAGIC = b"MRV.ZKSCAN.01\0"
START_SYMBOL = b"\x60\x65\x74\x74"
MSG_SCAN_PRESSED = 0x0030
MSG_SCAN_RELEASED = 0x0032
MSG_MRV_FRAME = 0x0036
MSG_JPEG_FRAME = 0x003A
JPEG_QUALITY = (70, 95)

LINE_FRAME = (320, 96)          # code line, IBAN and text frames (width, height)
QR_FRAME = (320, 320)           # a QR bill code must fit one frame to be read early
DRIFT_MARGIN_PX = 10            # band rows above and below the frame's path
MAX_QR_MODULES = 69             # larger codes no longer fit a frame at 4 px a module
QR_MODULE_PX = 4
FRAME_INTERVAL_MS = 16          # about 60 frames a second, with jitter
PRINT_CONTRAST = 80             # grey levels below the paper that count as print

# Handheld sweeps (--handheld).
HH_FRAME_W = (160, 480)
HH_FRAME_H = (64, 128)
HH_STEP_PX = (30, 190)          # frame step limits ...
HH_OVERLAP = (0.35, 0.85)       # ... and overlap limits, both hold
HH_DRIFT_STEP_PX = 3            # vertical drift per frame
HH_DRIFT_PX = 17                # accumulated drift
HH_TILT_DEG = 1.5
HH_NOISE_SIGMA = (3.0, 13.0)
HH_BLUR_SIGMA = (0.3, 1.2)
HH_CODELINE_GLYPH_PX = (20, 40)
HH_IBAN_GLYPH_PX = (18, 40)
HH_BLANK_PX = (30, 300)         # blank paper before and after the line
HH_ZERO_RUN = (12, 20)
HH_SANS_FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                 "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf"]
HH_LABELS = ["Konto / Compte / Conto", "Zahlbar an / Payable à", "Referenz / Référence", "Konto / Compte / Conto"]


def encode_mb29(value):
    if value < 1 << 7:
        return bytes([value])
    if value < 1 << 14:
        return bytes([0x80 | (value >> 7), value & 0x7F])
    if value < 1 << 21:
        return bytes([0x80 | ((value >> 14) & 0x7F), 0x80 | ((value >> 7) & 0x7F), value & 0x7F])
    return bytes([0x80 | ((value >> 22) & 0x7F), 0x80 | ((value >> 15) & 0x7F), 0x80 | ((value >> 8) & 0x7F),
                  value & 0xFF])


def encode_mrv(frame):
    """Version byte, width, height, then alternating runs starting with black."""
    flat = (frame.reshape(-1) > 0).astype(np.int8)
    changes = np.flatnonzero(np.diff(flat)) + 1
    bounds = np.concatenate(([0], changes, [flat.size]))
    runs = list(np.diff(bounds))
    if flat[0] == 1:
        runs.insert(0, 0)  # the first run is black, even when empty
    out = bytearray([1])
    out += encode_mb29(frame.shape[1]) + encode_mb29(frame.shape[0])
    for r in runs:
        out += encode_mb29(int(r))
    return bytes(out)


def record(clock_ms, msg_type, payload=b""):
    header = START_SYMBOL + struct.pack(">HI", msg_type, len(payload))
    return struct.pack(">I", clock_ms & 0xFFFFFFFF) + header + payload


def paper(width, height, rng):
    shade = rng.randrange(220, 250)
    return Image.new("L", (width, height), shade), rng.randrange(15, 70)


def text_band(text, font_path, size, frame_h, rng, lines=None):
    font = ImageFont.truetype(font_path, size)
    lines = lines or [text]
    widths = [font.getbbox(line)[2] for line in lines]
    band_w = max(widths) + 2 * rng.randrange(30, 60)
    band_h = frame_h + 2 * DRIFT_MARGIN_PX
    img, ink = paper(band_w, band_h, rng)
    draw = ImageDraw.Draw(img)
    ascent, descent = font.getmetrics()
    line_h = ascent + descent
    top = (band_h - line_h * len(lines)) // 2 + rng.randrange(-3, 4)
    for i, line in enumerate(lines):
        draw.text(((band_w - widths[i]) // 2, top + i * line_h), line, font=font, fill=ink)
    return img


def qr_band(payload, frame_h, rng):
    qr = qrcode.QRCode(error_correction=qrcode.constants.ERROR_CORRECT_M, border=0)
    qr.add_data(payload.encode("utf-8"))
    qr.make(fit=True)
    matrix = np.array(qr.get_matrix(), dtype=bool)
    n = matrix.shape[0]
    if n > MAX_QR_MODULES:
        return None
    side = n * QR_MODULE_PX
    band_h = frame_h + 2 * DRIFT_MARGIN_PX
    margin = rng.randrange(40, 200)
    band_w = side + margin + rng.randrange(40, 200)
    img, ink = paper(band_w, band_h, rng)
    modules = Image.fromarray(np.where(matrix, ink, 255).astype(np.uint8)).resize((side, side), Image.NEAREST)
    top = (band_h - side) // 2
    img.paste(modules, (margin, top))
    # The Swiss cross in the middle of a QR bill code: a black square with a
    # white border and a white cross, 7/46 of the code's side.
    draw = ImageDraw.Draw(img)
    c = side * 7 // 46
    x0, y0 = margin + (side - c) // 2, top + (side - c) // 2
    draw.rectangle([x0 - 2, y0 - 2, x0 + c + 1, y0 + c + 1], fill=255)
    draw.rectangle([x0, y0, x0 + c - 1, y0 + c - 1], fill=ink)
    arm, thick = c * 6 // 10, max(2, c * 2 // 10)
    cx, cy = x0 + c // 2, y0 + c // 2
    draw.rectangle([cx - thick // 2, cy - arm // 2, cx + thick // 2, cy + arm // 2], fill=255)
    draw.rectangle([cx - arm // 2, cy - thick // 2, cx + arm // 2, cy + thick // 2], fill=255)
    return img


def frame_path(band_w, frame_w, rng, reverse, step_share=(0.2, 0.6)):
    """x, y of every frame: 40-80 % overlap at a varying hand speed, drifting;
    each step is drawn on its own from step_share of the frame width."""
    xs = [0]
    while xs[-1] + frame_w < band_w:
        step = int(frame_w * rng.uniform(*step_share))
        xs.append(min(xs[-1] + step, band_w - frame_w))
    y = DRIFT_MARGIN_PX
    ys = []
    for _ in xs:
        ys.append(y)
        y = max(0, min(2 * DRIFT_MARGIN_PX, y + rng.choice([-2, -1, 0, 0, 1, 2])))
    if reverse:
        xs.reverse()
    return list(zip(xs, ys))


def grey_frame(band, x, y, size, rng, blur=(0.4, 1.1), noise=(3, 10)):
    """The camera's view: blur and sensor noise."""
    w, h = size
    crop = band.crop((x, y, x + w, y + h)).filter(ImageFilter.GaussianBlur(rng.uniform(*blur)))
    grey = np.asarray(crop, dtype=np.float32)
    return grey + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(*noise), grey.shape)


def device_frame(band, x, y, size, rng, blur=(0.4, 1.1), noise=(3, 10)):
    """Blur and sensor noise, then the device's binarisation (ink 0, paper 255)."""
    grey = grey_frame(band, x, y, size, rng, blur, noise)
    level = (grey.max() + grey.min()) / 2
    return np.where(grey > level, 255, 0).astype(np.uint8)


def picture_frame(band, x, y, size, rng, image_format, blur=(0.4, 1.1), noise=(3, 10)):
    """A grey frame as a picture file (PNG or JPEG), for the JPEG frame message."""
    grey = np.clip(grey_frame(band, x, y, size, rng, blur, noise), 0, 255).astype(np.uint8)
    out = io.BytesIO()
    if image_format == "jpeg":
        Image.fromarray(grey).save(out, "JPEG", quality=rng.randrange(*JPEG_QUALITY))
    else:
        Image.fromarray(grey).save(out, "PNG")
    return out.getvalue()


def widened(band, frame_w):
    if band.width >= frame_w:
        return band
    wider = Image.new("L", (frame_w, band.height), band.getpixel((0, 0)))
    wider.paste(band, ((frame_w - band.width) // 2, 0))
    return wider


def encode_recording(band, frame_size, path, clock, rng, frames="mrv", **device):
    out = bytearray(MAGIC)
    out += record(clock, MSG_SCAN_PRESSED)
    for x, y in path:
        clock += FRAME_INTERVAL_MS + rng.randrange(-3, 6)
        if frames == "mrv":
            out += record(clock, MSG_MRV_FRAME, encode_mrv(device_frame(band, x, y, frame_size, rng, **device)))
        else:
            out += record(clock, MSG_JPEG_FRAME, picture_frame(band, x, y, frame_size, rng, frames, **device))
    clock += rng.randrange(30, 200)
    out += record(clock, MSG_SCAN_RELEASED)
    return bytes(out)


def photographed(band, rng, blur=(0.4, 1.1), noise=(3, 10)):
    """The band as one picture: blurred and noisy once, so that frames cut
    from it show the same pixels where they overlap."""
    grey = np.asarray(band.filter(ImageFilter.GaussianBlur(rng.uniform(*blur))), dtype=np.float32)
    grey = grey + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(*noise), grey.shape)
    return Image.fromarray(np.clip(grey, 0, 255).astype(np.uint8))


def make_recording(band, frame_size, rng, reverse, step_share=(0.2, 0.6), frames="mrv", picture=False):
    band = widened(band, frame_size[0])
    clock = rng.randrange(10000, 10000000)
    path = frame_path(band.width, frame_size[0], rng, reverse, step_share)
    if not picture:
        return encode_recording(band, frame_size, path, clock, rng, frames), path, band
    cut = photographed(band, rng)
    return encode_recording(cut, frame_size, path, clock, rng, frames, blur=(0, 0), noise=(0, 0)), path, band


def shows_print(band, x, y, size):
    """Whether the frame at (x, y) shows print as the device sees it: a pixel
    about halfway from the paper to the ink (the band's corner is paper). A
    frame with less than that, a blurred glyph edge, is binarised by the
    device as blank paper: mostly sensor noise."""
    w, h = size
    crop = np.asarray(band.crop((x, y, x + w, y + h)), dtype=np.int16)
    return bool(crop.min() < band.getpixel((0, 0)) - PRINT_CONTRAST)


def geometry(band, path, frame_size):
    """The sweep's true geometry. bandWidth: the width a perfect stitch of
    every frame has. printWidth: the same for the frames from the first to
    the last that show print; frames over blank paper before and after the
    line say nothing about the hand's motion, so that is the width a stitcher
    can be held to."""
    frame_w = frame_size[0]
    xs = [x for x, _ in path]
    printed = [x for x, y in path if shows_print(band, x, y, frame_size)] or xs
    return {"bandWidth": max(xs) - min(xs) + frame_w, "printWidth": max(printed) - min(printed) + frame_w,
            "offsets": [[x, y] for x, y in path]}


# --- handheld sweeps -------------------------------------------------------

def smooth_steps(rng, frame_w):
    """A step profile over the sweep's progress 0..1: three speeds (start,
    middle, end) joined by smoothstep curves, so the hand speeds up or slows
    down without jumps; within the step and overlap limits."""
    lo = max(HH_STEP_PX[0], int(np.ceil(frame_w * (1 - HH_OVERLAP[1]))))
    hi = min(HH_STEP_PX[1], int(frame_w * (1 - HH_OVERLAP[0])))
    speeds = [rng.uniform(lo, hi) for _ in range(3)]

    def step(t):
        a, b, u = (speeds[0], speeds[1], t * 2) if t < 0.5 else (speeds[1], speeds[2], t * 2 - 1)
        u = u * u * (3 - 2 * u)
        s = (a + (b - a) * u) * rng.uniform(0.96, 1.04)
        return int(round(min(hi, max(lo, s))))
    return step


def handheld_path(band_w, frame_w, line_y, drift_limit, rng, reverse):
    """Top-left corners of the frames: the hand follows the (tilted) line
    with a drift that changes by at most 3 px a frame and stays within
    drift_limit; line_y(x) is the frame top that centres the line at x."""
    step = smooth_steps(rng, frame_w)
    span = band_w - frame_w
    xs = [0]
    while xs[-1] < span:
        xs.append(min(xs[-1] + step(xs[-1] / max(1, span)), span))
    lo = max(HH_STEP_PX[0], int(np.ceil(frame_w * (1 - HH_OVERLAP[1]))))
    if len(xs) > 2 and xs[-1] - xs[-2] < lo:
        # The sweep ends on the band's last column; the short remainder goes
        # to the step before it rather than making a step no hand makes.
        if span - lo - xs[-3] >= lo:
            xs[-2] = span - lo
        else:
            del xs[-2]
    if reverse:
        xs.reverse()
    drift, velocity, path = rng.uniform(-drift_limit, drift_limit) / 2, 0.0, []
    for x in xs:
        path.append((x, int(round(line_y(x + frame_w / 2) + drift))))
        velocity = max(-HH_DRIFT_STEP_PX, min(HH_DRIFT_STEP_PX, velocity + rng.uniform(-1.5, 1.5)))
        if abs(drift + velocity) > drift_limit:
            velocity = -velocity
        drift += velocity
    return path


def font_for_height(path, glyph_px, sample):
    """The font size at which `sample` is glyph_px high."""
    top, bottom = ImageFont.truetype(path, 100).getbbox(sample)[1::2]
    return max(6, int(round(glyph_px * 100 / (bottom - top))))


def handheld_band(text, font_path, glyph_px, sample, frame_w, frame_h, rng, label):
    """The slip band of one sweep, with its tilt, and the frame path's
    vertical guide: returns band, tilt (degrees), frame top for a centre x,
    and the drift the frame height leaves room for."""
    font = ImageFont.truetype(font_path, font_for_height(font_path, glyph_px, sample))
    left, top, right, bottom = font.getbbox(text)
    text_h = bottom - top
    drift_limit = max(2, min(HH_DRIFT_PX, (frame_h - text_h) // 2 - 3))
    tilt = rng.uniform(-HH_TILT_DEG, HH_TILT_DEG)
    before, after = rng.randrange(*HH_BLANK_PX), rng.randrange(*HH_BLANK_PX)
    band_w = max(frame_w, before + (right - left) + after)
    rise = int(np.ceil(abs(np.tan(np.radians(tilt))) * band_w / 2))
    band_h = frame_h + 2 * (HH_DRIFT_PX + rise + 6)
    img, ink = paper(band_w, band_h, rng)
    draw = ImageDraw.Draw(img)
    cy = band_h // 2
    draw.text((before - left, cy - text_h // 2 - top), text, font=font, fill=ink)
    if label:
        small = ImageFont.truetype(rng.choice(HH_SANS_FONTS), max(8, font.size * rng.randrange(45, 70) // 100))
        l_box = small.getbbox(label)
        gap = int(text_h * rng.uniform(0.4, 1.0))
        above = rng.random() < 0.5
        ly = cy - text_h // 2 - gap - l_box[3] if above else cy + text_h - text_h // 2 + gap - l_box[1]
        draw.text((before - left + rng.randrange(0, 40), ly), label, font=small, fill=ink)
    img = img.rotate(tilt, resample=Image.BICUBIC, fillcolor=img.getpixel((0, 0)))
    slope = np.tan(np.radians(tilt))

    def line_y(x):
        # rotate() turns counter-clockwise about the centre: the line's middle
        # at column x lies at cy - (x - cx) * tan(tilt).
        y = cy - (x - band_w / 2) * slope - frame_h / 2
        return min(band_h - frame_h - drift_limit, max(drift_limit, y))
    return img, tilt, line_y, drift_limit


def make_handheld(kind, rng):
    """band, frame size, path, device parameters, truth record"""
    frame_w, frame_h = rng.randrange(HH_FRAME_W[0], HH_FRAME_W[1] + 1), rng.randrange(HH_FRAME_H[0], HH_FRAME_H[1] + 1)
    reverse = rng.random() < 0.5
    label = rng.choice(HH_LABELS) if rng.random() < 0.5 else None
    if kind == "codeline":
        glyph = rng.randrange(HH_CODELINE_GLYPH_PX[0], min(HH_CODELINE_GLYPH_PX[1], frame_h - 24) + 1)
        if rng.random() < 0.4:
            layout, line = slips.codeline_with_zero_run(rng, rng.randrange(HH_ZERO_RUN[0], HH_ZERO_RUN[1] + 1))
        else:
            layout, line = slips.codeline(rng)
        band, tilt, line_y, drift = handheld_band(line, OCRB_FONT, glyph, "0", frame_w, frame_h, rng, label)
        truth = {"kind": kind, "text": line.replace(" ", ""), "layout": layout, "resultName": "CodelineSucc"}
    elif kind == "iban":
        glyph = rng.randrange(HH_IBAN_GLYPH_PX[0], min(HH_IBAN_GLYPH_PX[1], frame_h - 30) + 1)
        iban = slips.swiss_iban(rng, country=rng.choice(["CH", "CH", "LI"]))
        band, tilt, line_y, drift = handheld_band("IBAN " + slips.grouped(iban), rng.choice(HH_SANS_FONTS), glyph,
                                                  "CH", frame_w, frame_h, rng, label)
        truth = {"kind": kind, "text": iban, "resultName": "IbanSucc"}
    else:
        lines = [slips.plain_text(rng, 6), slips.plain_text(rng, 6)]
        glyph = rng.randrange(12, max(13, (frame_h - 20) // 3))
        band, tilt, line_y, drift = handheld_band(lines[0] + "   " + lines[1], rng.choice(HH_SANS_FONTS), glyph, "H",
                                                  frame_w, frame_h, rng, label)
        truth = {"kind": "text", "text": "\n".join(lines), "resultName": None}
    path = handheld_path(band.width, frame_w, line_y, drift, rng, reverse)
    truth.update({"glyphHeight": glyph, "tilt": round(tilt, 3), "label": label})
    return band, (frame_w, frame_h), path, truth


def make_handheld_recording(kind, rng):
    if kind == "qr":
        # A QR bill is read from one frame; its sweep keeps the committed
        # corpus's frame size and only takes the handheld noise and blur.
        band, frame_size, truth = make_slip(kind, rng)
        reverse = rng.random() < 0.5
        band = widened(band, frame_size[0])
        path = frame_path(band.width, frame_size[0], rng, reverse)
    else:
        band, frame_size, path, truth = make_handheld(kind, rng)
        reverse = len(path) > 1 and path[0][0] > path[-1][0]
    clock = rng.randrange(10000, 10000000)
    data = encode_recording(band, frame_size, path, clock, rng, blur=HH_BLUR_SIGMA, noise=HH_NOISE_SIGMA)
    return band, frame_size, path, reverse, data, truth


def make_slip(kind, rng, zero_run=None):
    """band image, frame size, truth record"""
    if kind == "codeline":
        if zero_run:
            # Layouts without a reference field long enough have no run;
            # another one is drawn.
            while True:
                run = rng.randrange(zero_run[0], zero_run[1] + 1)
                layout, line = slips.codeline_with_zero_run(rng, run)
                if "0" * zero_run[0] in line:
                    break
        else:
            layout, line = slips.codeline(rng)
        band = text_band(line, OCRB_FONT, rng.randrange(38, 44), LINE_FRAME[1], rng)
        return band, LINE_FRAME, {"kind": kind, "text": line.replace(" ", ""), "layout": layout,
                                  "resultName": "CodelineSucc"}
    if kind == "qr":
        while True:
            payload = slips.qr_bill_payload(rng)
            band = qr_band(payload, QR_FRAME[1] - 2 * DRIFT_MARGIN_PX, rng)
            if band is not None:
                break
        return band, (QR_FRAME[0], band.height - 2 * DRIFT_MARGIN_PX), \
            {"kind": kind, "text": payload, "resultName": "QrCodeSucc"}
    if kind == "iban":
        iban = slips.swiss_iban(rng)
        band = text_band("IBAN " + slips.grouped(iban), SANS_FONT, rng.randrange(30, 36), LINE_FRAME[1], rng)
        return band, LINE_FRAME, {"kind": kind, "text": iban, "resultName": "IbanSucc"}
    lines = [slips.plain_text(rng, 6), slips.plain_text(rng, 6)]
    band = text_band(None, SANS_FONT, 20, LINE_FRAME[1], rng, lines=lines)
    return band, LINE_FRAME, {"kind": "text", "text": "\n".join(lines), "resultName": None}


def span(text):
    """"LO-HI" as two integers, LO <= HI."""
    try:
        lo, hi = (int(v) for v in text.split("-"))
    except ValueError:
        raise argparse.ArgumentTypeError("expected LO-HI, for example 25-40")
    if not 0 < lo <= hi:
        raise argparse.ArgumentTypeError("expected 0 < LO <= HI")
    return lo, hi


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="folder for the recordings and truth files")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--codeline", type=int, default=60, help="code-line recordings")
    ap.add_argument("--qr", type=int, default=40, help="QR-bill recordings")
    ap.add_argument("--iban", type=int, default=40, help="IBAN label recordings")
    ap.add_argument("--text", type=int, default=12, help="plain text recordings (no valid result expected)")
    ap.add_argument("--png", action="store_true", help="also write the slip band as NAME.png (a one-picture scan)")
    ap.add_argument("--handheld", action="store_true", help="sweeps as people make them (see above)")
    ap.add_argument("--zero-run", type=span, help="LO-HI: every code line with a run of that many zeros")
    ap.add_argument("--steps", type=span, help="LO-HI: independent frame steps, percent of the frame width")
    ap.add_argument("--frames", choices=["mrv", "png", "jpeg"], default="mrv", help="frame format")
    ap.add_argument("--picture", action="store_true", help="frames cut from one picture of the slip")
    ap.add_argument("--name", help="file names NAME-000 ... instead of the kind's name")
    args = ap.parse_args()
    if args.handheld and (args.zero_run or args.steps or args.frames != "mrv" or args.picture):
        ap.error("--zero-run, --steps, --frames and --picture are for the fixed-frame sweeps, not --handheld")
    step_share = (args.steps[0] / 100, args.steps[1] / 100) if args.steps else (0.2, 0.6)

    import random
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    counts = [("codeline", args.codeline), ("qr", args.qr), ("iban", args.iban), ("text", args.text)]
    for kind, count in counts:
        for i in range(count):
            if args.handheld:
                band, frame_size, path, reverse, data, truth = make_handheld_recording(kind, rng)
            else:
                band, frame_size, truth = make_slip(kind, rng, args.zero_run)
                reverse = rng.random() < 0.3
                data, path, band = make_recording(band, frame_size, rng, reverse, step_share, args.frames,
                                                  args.picture)
            truth.update({"direction": "rtl" if reverse else "ltr", "frames": len(path),
                          "frameWidth": frame_size[0], "frameHeight": frame_size[1]})
            truth.update(geometry(band, path, frame_size))
            name = os.path.join(args.out, "%s-%03d" % (args.name or kind, i))
            if args.png:
                band.save(name + ".png", optimize=True)
            with open(name + ".zkscan", "wb") as f:
                f.write(data)
            with open(name + ".truth.json", "w", encoding="utf-8") as f:
                json.dump(truth, f, ensure_ascii=False, indent=1)
                f.write("\n")


if __name__ == "__main__":
    main()
