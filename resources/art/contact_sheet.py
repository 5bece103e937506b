"""Lays the images out roughly as the editor does (main page above, de-esser
page below) so the artwork can be judged together.

Usage: python3 contact_sheet.py RESOURCES_DIR OUT_PNG

Only the images are real; the header lettering, captions and needle are a
quick stand-in for what the editor draws in code.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

import artlib as A

W, H = 840, 560


def load(res, name):
    return Image.open(os.path.join(res, name + ".png")).convert("RGBA")


def put(page, img, rect):
    x, y, w, h = rect
    page.alpha_composite(img.resize((w, h), Image.LANCZOS), (x, y))


def engraved(d, text, font, rect, dark=(74, 36, 16, 255)):
    x, y, w, h = rect
    cx, cy = x + w / 2, y + h / 2
    d.text((cx, cy + 1), text, font=font, fill=(255, 228, 184, 140), anchor="mm")
    d.text((cx, cy), text, font=font, fill=dark, anchor="mm")


def knob(page, res, strip, rect, position):
    x, y, s, _ = rect
    sock = "socket_big" if s >= 112 else ("socket_detail" if s >= 100 else "socket_small")
    put(page, load(res, sock), rect)
    frame = min(95, max(0, round(position * 95)))
    fw, fh = strip.width // 12, strip.height // 8
    col, row = frame % 12, frame // 12
    f = strip.crop((col * fw, row * fh, (col + 1) * fw, (row + 1) * fh))
    put(page, f, (x + 15, y + 15, s - 30, s - 30))


def page(res, deess):
    strip = load(res, "knob_strip_skirted")
    p = Image.new("RGBA", (W, H))
    p.alpha_composite(load(res, "oak_panel").resize((W, H), Image.LANCZOS))
    d = ImageDraw.Draw(p)
    serif = lambda s: ImageFont.truetype(A.font_path("LiberationSerif-Regular.ttf"), s)
    sans = lambda s: ImageFont.truetype(A.font_path("LiberationSans-Bold.ttf"), s)
    for x0, x1 in ((270, 329), (511, 570)):
        d.line((x0, 65, x1, 65), fill=(74, 36, 16, 255), width=1)
    engraved(d, "T E S K", serif(37), (330, 40, 180, 43))
    engraved(d, "D Y N A M I C S", sans(12), (318, 82, 204, 22))

    if not deess:
        put(p, load(res, "bench"), (44, 330, 752, 142))
        put(p, load(res, "vu_shadow"), (300, 95, 240, 240))
        put(p, load(res, "walnut_vu_no_needle"), (318, 113, 204, 204))
        # needle at 6 dB
        a = math.radians(6 / 20 * 120 - 60)
        tip = (420 + 72 * math.sin(a), 263 - 72 * math.cos(a))
        d = ImageDraw.Draw(p)
        d.line((420, 263, *tip), fill=(106, 28, 16, 255), width=2)
        d.ellipse((414, 257, 426, 269), fill=(120, 80, 40, 255))
        put(p, load(res, "vu_glass"), (349, 144, 142, 142))
        upper = [("RESONANCE", 35, 0.3), ("CHARACTER", 179, 0.55), ("TRANSIENT", 547, 0.0), ("DE-ESS", 691, 1.0)]
        for name, x, pos in upper:
            knob(p, res, strip, (x, 177, 114, 114), pos)
            engraved(d, name, sans(12), (x - 15, 150, 144, 20))
        lower = ["INPUT", "THRESHOLD", "RATIO", "ATTACK", "RELEASE", "MIX", "OUTPUT"]
        for k, name in enumerate(lower):
            knob(p, res, strip, (41 + 110 * k, 364, 94, 94), k / 6)
            engraved(d, name, sans(11), (39 + 110 * k, 344, 98, 18), dark=(240, 220, 190, 255))
        put(p, load(res, "btn_deess_up"), (356, 479, 128, 40))
    else:
        engraved(d, "I N T E L L I G E N T   D E - E S S", serif(25), (130, 122, 580, 45))
        engraved(d, "VOICE  |  Sibilance detection and selective reduction", sans(13), (120, 168, 600, 25))
        names = ["SENSITIVITY", "FOCUS", "SHARPNESS", "ATTACK", "RELEASE", "MAX REDUCTION"]
        for i, name in enumerate(names):
            knob(p, res, strip, (59 + 122 * i, 242, 110, 110), i / 5)
            engraved(d, name, sans(11), (57 + 122 * i, 219, 114, 20))
        put(p, load(res, "btn_listen_down"), (281, 386, 128, 40))
        put(p, load(res, "btn_delta_up"), (431, 386, 128, 40))
        engraved(d, "LISTEN = detector bands    |    DELTA = removed audio", sans(12), (120, 434, 600, 22))
        put(p, load(res, "btn_back_down"), (356, 479, 128, 40))

    put(p, load(res, "btn_voice_down"), (232, 479, 128, 40))
    put(p, load(res, "btn_pulse_up"), (480, 479, 128, 40))
    put(p, load(res, "toggle2_bypass" if deess else "toggle2_on"), (641, 40, 67, 104))
    p.alpha_composite(load(res, "light_overlay").resize((W, H), Image.LANCZOS))
    return p


def main(res, out):
    sheet = Image.new("RGB", (W, 2 * H + 8), (30, 24, 20))
    sheet.paste(page(res, False).convert("RGB"), (0, 0))
    sheet.paste(page(res, True).convert("RGB"), (0, H + 8))
    # Kept lossless: a 256-colour palette blotches the meter dial and dulls
    # the lamps, which is exactly what this picture is for judging.
    sheet.save(out, optimize=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
