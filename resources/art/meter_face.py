"""Meter face: walnut bezel, brass lip, four screws and a cream dial whose scale
matches the needle the editor draws.

The editor draws this 1600 px image into a 204 px square at (318, 113) and turns
a 72 px needle about (420, 263), linearly in dB: 0 dB at 60 degrees left of
vertical, 20 dB at 60 degrees right. In this image's pixels that puts the pivot
at (800, 1176.5) and the needle tip on a radius of 564.7 px, and the glass the
editor lays over it has radius 557 px about (800, 800).

Usage: python3 meter_face.py OUTDIR
"""

import os
import sys

import numpy as np

import artlib as A
from textures import screw
from wood import WALNUT, wood

SS = 2
SIZE = 1600
SCALE = SIZE / 204.0
PIVOT = (800.0, (263 - 113) * SCALE)     # 1176.5
TIP_RADIUS = 72 * SCALE                  # 564.7
GLASS_RADIUS = 71 * SCALE                # 556.9
SWEEP = 60.0                             # degrees each side of vertical


def db_to_angle(db):
    """Needle angle in degrees from vertical, clockwise positive."""
    return db / 20.0 * 2 * SWEEP - SWEEP


# Linear in dB, 6 degrees a dB: every dB would crowd the labels, so they go in
# even steps to 10 and then fives.
MAJOR = [0, 2, 4, 6, 8, 10, 15, 20]
MINOR = [d for d in range(0, 21) if d not in MAJOR]

INK = A.rgb("#21150c")
RED_INK = A.rgb("#8e2316")


def main(out):
    W = SIZE * SS
    rng = np.random.default_rng(4404)
    x, y = A.grid(W, W)
    c = W / 2
    r = np.hypot(x - c, y - c) / SS  # radius in final image pixels

    # --- walnut bezel: a board turned into a ring with a rounded top -----
    alb, rel = wood(rng, (W, W), WALNUT, scale=SS * 1.3)
    R_OUT, R_IN = 796.0, 596.0
    u = np.clip((r - R_IN) / (R_OUT - R_IN), 0, 1)
    # rounded crown, steeper towards the outside like a turned moulding
    crown = np.clip(np.sin(u * np.pi), 0, 1) ** 0.6 * 60 + (1 - u) * 12
    bead = np.exp(-((r - 612) / 9.0) ** 2) * 10  # small bead at the inner edge
    h_wood = (crown + bead) * SS + rel * 0.8
    wood_col = A.shade(h_wood, alb, ambient=0.32, diffuse=0.9, spec=0.18, shininess=30)

    # --- brass lip that holds the glass ----------------------------------
    lip_in, lip_out = 560.0, 598.0
    v = np.clip((r - lip_in) / (lip_out - lip_in), 0, 1)
    h_lip = (np.sin(v * np.pi) * 14 + 4) * SS
    brass = A.brass_albedo(x, y, rng, (W, W), tone=1.0)
    lip_col = A.shade(h_lip, brass, ambient=0.3, diffuse=0.9, spec=0.7, shininess=45)

    # --- cream dial -------------------------------------------------------
    paper = A.rgb("#efe2bf")[None, None, :] * np.ones((W, W, 1), np.float32)
    fibres = A.noise(rng, (W, W), 1.2 * SS) * 0.015 + A.noise(rng, (W, W), 60 * SS) * 0.025
    paper = paper * (1 + fibres[..., None])
    # yellowed towards the rim
    paper *= (1 - 0.10 * A.smoothstep(380, 560, r))[..., None] * np.array([1.0, 0.985, 0.94], np.float32)

    ink = print_scale(x / SS, y / SS, rng, W)
    ink = np.clip(ink, 0, 1)
    ink[..., 1] = np.minimum(ink[..., 1], 1 - ink[..., 0])
    dial = paper * (1 - ink[..., 0:1] - ink[..., 1:2]) + \
        INK[None, None, :] * ink[..., 0:1] + RED_INK[None, None, :] * ink[..., 1:2]
    # the lip shades the dial just inside it, more on the side of the light
    side = ((x - c) * -0.6 + (y - c) * -0.8) / (W / 2)
    dial *= (1 - A.smoothstep(520, 562, r) * (0.25 + 0.25 * np.clip(side, 0, 1)))[..., None]

    # --- assemble ---------------------------------------------------------
    col = np.where((r < lip_in)[..., None], dial, np.where((r < R_IN + 2)[..., None], lip_col, wood_col))
    # dark seams where the parts meet
    seam = np.exp(-((r - lip_in) / 1.6) ** 2) * 0.8 + np.exp(-((r - (R_IN + 2)) / 1.8) ** 2) * 0.7
    col *= (1 - seam)[..., None]

    for i, ang in enumerate([45, 135, 225, 315]):
        a = np.deg2rad(ang)
        cx, cy = c + np.cos(a) * 700 * SS, c - np.sin(a) * 700 * SS
        col = screw(col, x, y, cx, cy, 24 * SS, rng, angle=[20, 75, 130, 160][i])

    alpha = A.disc(x, y, c, c, R_OUT * SS, soft=1.0)
    img = A.premultiply(col, alpha)
    A.save_rgba(os.path.join(out, "walnut_vu_no_needle.png"), A.downsample(img, SS))


def print_scale(x, y, rng, W):
    """Ink coverage (h, w, 2): black ink, red ink. x, y in final image pixels."""
    px, py = PIVOT
    rho = np.hypot(x - px, y - py)
    phi = np.degrees(np.arctan2(x - px, -(y - py)))  # from vertical, clockwise
    black = np.zeros(x.shape, np.float32)
    red = np.zeros(x.shape, np.float32)
    aa = 0.5  # half a final pixel of antialiasing

    def tick(angle, r0, r1, width):
        across = rho * np.sin(np.radians(phi - angle))
        along = rho * np.cos(np.radians(phi - angle))
        m = np.clip(width / 2 - np.abs(across) + aa, 0, 1) * np.clip(along - r0 + aa, 0, 1) * \
            np.clip(r1 - along + aa, 0, 1)
        return m

    def arc(r0, r1, a0, a1):
        m = np.clip(rho - r0 + aa, 0, 1) * np.clip(r1 - rho + aa, 0, 1)
        m *= np.clip((phi - a0) * rho * np.pi / 180 + aa, 0, 1) * np.clip((a1 - phi) * rho * np.pi / 180 + aa, 0, 1)
        return m

    # Base arc sits inside the tip radius; ticks stand on it and cross the
    # radius the needle's tip sweeps, so the tip reads against them.
    base0, base1 = 540.0, 548.0
    black = np.maximum(black, arc(base0, base1, db_to_angle(0) - 0.4, db_to_angle(10)))
    red = np.maximum(red, arc(base0, base1 + 10, db_to_angle(10), db_to_angle(20) + 0.4))
    for d in MAJOR:
        t = tick(db_to_angle(d), base0, 606.0, 7.5)
        if d > 10:
            red = np.maximum(red, t)
        else:
            black = np.maximum(black, t)
    for d in MINOR:
        t = tick(db_to_angle(d), base0, 580.0, 4.0)
        if d > 10:
            red = np.maximum(red, t)
        else:
            black = np.maximum(black, t)

    # labels: upright to the radius, inside the arc
    H = x.shape[0]
    for d in MAJOR:
        a = db_to_angle(d)
        lr = 478.0
        lx = px + lr * np.sin(np.radians(a))
        ly = py - lr * np.cos(np.radians(a))
        m = A.rotated_text_mask(H, H, str(d), "LiberationSans-Bold.ttf", 76 * SS,
                                (lx * SS, ly * SS), a)
        if d > 10:
            red = np.maximum(red, m)
        else:
            black = np.maximum(black, m)

    black = np.maximum(black, A.text_mask(H, H, "GAIN REDUCTION", "LiberationSans-Bold.ttf", 50 * SS,
                                          (800 * SS, 915 * SS), spacing=6 * SS))
    black = np.maximum(black, A.text_mask(H, H, "dB", "LiberationSerif-Bold.ttf", 66 * SS,
                                          (800 * SS, 995 * SS)))
    black = np.maximum(black, A.text_mask(H, H, "TESK", "LiberationSerif-Bold.ttf", 78 * SS,
                                          (800 * SS, 1292 * SS), spacing=22 * SS))
    # ink is never perfectly even
    speck = 0.88 + 0.12 * A.smoothstep(-2.0, 0.5, A.noise(rng, x.shape, 1.0 * SS))
    return np.stack([black * speck, red * speck], axis=-1)


if __name__ == "__main__":
    main(sys.argv[1])
    print("wrote walnut_vu_no_needle")
