#!/usr/bin/python3
"""Synthetic ".zkscan" recordings of a handheld scanner pulled over a slip.

Each recording is what the device would send for one host-stitched scan:
the scan-button press, MRV run-length frames cut from a rendered slip band
(with hand speed, vertical drift, blur, noise and binarisation as the device
does it), paced at camera rate, and the button release. Beside each
recording NAME.zkscan the truth is written as NAME.truth.json.

    scan_synth.py --out DIR [--seed N] [--codeline N] [--qr N] [--iban N] [--text N] [--png]
"""

import argparse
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

LINE_FRAME = (320, 96)          # code line, IBAN and text frames (width, height)
QR_FRAME = (320, 320)           # a QR bill code must fit one frame to be read early
DRIFT_MARGIN_PX = 10            # band rows above and below the frame's path
MAX_QR_MODULES = 69             # larger codes no longer fit a frame at 4 px a module
QR_MODULE_PX = 4
FRAME_INTERVAL_MS = 16          # about 60 frames a second, with jitter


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


def frame_path(band_w, frame_w, rng, reverse):
    """x, y of every frame: 40-80 % overlap at a varying hand speed, drifting."""
    xs = [0]
    while xs[-1] + frame_w < band_w:
        step = int(frame_w * rng.uniform(0.2, 0.6))
        xs.append(min(xs[-1] + step, band_w - frame_w))
    y = DRIFT_MARGIN_PX
    ys = []
    for _ in xs:
        ys.append(y)
        y = max(0, min(2 * DRIFT_MARGIN_PX, y + rng.choice([-2, -1, 0, 0, 1, 2])))
    if reverse:
        xs.reverse()
    return list(zip(xs, ys))


def device_frame(band, x, y, size, rng):
    """Blur and sensor noise, then the device's binarisation (ink 0, paper 255)."""
    w, h = size
    crop = band.crop((x, y, x + w, y + h)).filter(ImageFilter.GaussianBlur(rng.uniform(0.4, 1.1)))
    grey = np.asarray(crop, dtype=np.float32)
    grey = grey + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(3, 10), grey.shape)
    level = (grey.max() + grey.min()) / 2
    return np.where(grey > level, 255, 0).astype(np.uint8)


def make_recording(band, frame_size, rng, reverse):
    frame_w, frame_h = frame_size
    if band.width < frame_w:
        wider = Image.new("L", (frame_w, band.height), band.getpixel((0, 0)))
        wider.paste(band, ((frame_w - band.width) // 2, 0))
        band = wider
    clock = rng.randrange(10000, 10000000)
    out = bytearray(MAGIC)
    out += record(clock, MSG_SCAN_PRESSED)
    path = frame_path(band.width, frame_w, rng, reverse)
    for x, y in path:
        clock += FRAME_INTERVAL_MS + rng.randrange(-3, 6)
        out += record(clock, MSG_MRV_FRAME, encode_mrv(device_frame(band, x, y, frame_size, rng)))
    clock += rng.randrange(30, 200)
    out += record(clock, MSG_SCAN_RELEASED)
    return bytes(out), len(path)


def make_slip(kind, rng):
    """band image, frame size, truth record"""
    if kind == "codeline":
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="folder for the recordings and truth files")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--codeline", type=int, default=60, help="code-line recordings")
    ap.add_argument("--qr", type=int, default=40, help="QR-bill recordings")
    ap.add_argument("--iban", type=int, default=40, help="IBAN label recordings")
    ap.add_argument("--text", type=int, default=12, help="plain text recordings (no valid result expected)")
    ap.add_argument("--png", action="store_true", help="also write the slip band as NAME.png (a one-picture scan)")
    args = ap.parse_args()

    import random
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    counts = [("codeline", args.codeline), ("qr", args.qr), ("iban", args.iban), ("text", args.text)]
    for kind, count in counts:
        for i in range(count):
            band, frame_size, truth = make_slip(kind, rng)
            reverse = rng.random() < 0.3
            data, frames = make_recording(band, frame_size, rng, reverse)
            truth.update({"direction": "rtl" if reverse else "ltr", "frames": frames,
                          "frameWidth": frame_size[0], "frameHeight": frame_size[1]})
            name = os.path.join(args.out, "%s-%03d" % (kind, i))
            if args.png:
                band.save(name + ".png", optimize=True)
            with open(name + ".zkscan", "wb") as f:
                f.write(data)
            with open(name + ".truth.json", "w", encoding="utf-8") as f:
                json.dump(truth, f, ensure_ascii=False, indent=1)
                f.write("\n")


if __name__ == "__main__":
    main()
