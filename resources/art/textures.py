"""Flat artwork: oak panel, bench plank, meter shadow, meter glass, light overlay.

Usage: python3 textures.py OUTDIR [name ...]
Each image is made at twice its size and boxed down, in linear light.
"""

import os
import sys

import numpy as np
from scipy import ndimage

import artlib as A
from wood import OAK, WALNUT, wood

SS = 2  # supersampling factor


def oak_panel(out):
    W, H = 1536 * SS, 1024 * SS
    px = W / 840.0  # render pixels per editor pixel
    rng = np.random.default_rng(1101)
    x, y = A.grid(W, H)

    board, relief = wood(rng, (H, W), OAK, scale=SS)
    # The side members of the frame are cut with their grain running
    # vertically; a mitre at each corner decides which member a pixel is in.
    side_w, side_r = wood(rng, (W, H), OAK, scale=SS)
    side_w = np.transpose(side_w, (1, 0, 2))
    side_r = side_r.T

    frame = 18 * px
    dx = np.minimum(x, W - x)
    dy = np.minimum(y, H - y)
    edge = np.minimum(dx, dy)  # distance from the outer edge
    in_frame = edge < frame
    is_side = in_frame & (dx < dy)
    alb = np.where(is_side[..., None], side_w, board)
    rel = np.where(is_side, side_r, relief)

    # Frame profile: a rounded outer bead, a shallow cove, a small step down
    # to the panel field.
    u = edge / frame
    bead = np.sqrt(np.clip(1 - ((u - 0.28) / 0.28) ** 2, 0, 1)) * 0.9
    cove = -0.35 * np.sin(np.clip((u - 0.56) / 0.34, 0, 1) * np.pi)
    profile = np.where(u < 0.56, bead, cove) + 0.3 * (u < 1.0)
    profile = np.where(u < 1.0, profile, 0.0)
    height = ndimage.gaussian_filter(profile * 22 * SS, 1.2 * SS) + rel * 0.6

    # Mitre joints: a fine dark line where the members meet.
    mitre = np.abs(dx - dy)
    joint = A.smoothstep(1.6 * SS, 0.3 * SS, mitre) * in_frame * (edge > 2 * SS)

    col = A.shade(height, alb, ambient=0.35, diffuse=0.8, spec=0.05, shininess=18)
    col *= (1 - 0.55 * joint)[..., None]
    # Grime gathers in the cove and along the inner edge of the frame.
    grime = np.exp(-((u - 0.95) / 0.12) ** 2) * 0.3
    # the frame stands proud and throws a narrow shadow onto the field
    field_shadow = A.smoothstep(frame + 7 * SS, frame, edge) * (edge >= frame) * 0.5
    col *= (1 - grime - field_shadow)[..., None]
    # years of handling and varnish have darkened the wood towards the edges
    col *= (0.82 + 0.18 * A.smoothstep(0.0, 0.35, np.minimum(dx / W, dy / H) * 2))[..., None]

    # A brass screw in each corner, in the field just inside the frame.
    inset = 27 * px
    r = 6.5 * px
    for i, (cx, cy) in enumerate([(inset, inset), (W - inset, inset),
                                  (inset, H - inset), (W - inset, H - inset)]):
        col = screw(col, x, y, cx, cy, r, rng, angle=[28, 112, 70, 152][i])

    # Stored at the render's size: the board is the same random field at either size, and the
    # half the editor makes from it for 100 % is the boxed-down image.
    A.save_rgb_halvable(os.path.join(out, "oak_panel.png"), col)


def screw(col, x, y, cx, cy, r, rng, angle):
    """Composites a domed brass screw with its contact shadow into col."""
    # contact shadow, a little towards the lower right
    sh = A.disc(x, y, cx + 0.12 * r, cy + 0.18 * r, r * 1.12, soft=r * 0.35)
    col = col * (1 - 0.55 * sh)[..., None]
    # countersink ring
    ring = A.disc(x, y, cx, cy, r * 1.08, soft=1.5) * (1 - A.disc(x, y, cx, cy, r, soft=1.5))
    col = col * (1 - 0.6 * ring)[..., None]
    h, inside, slot = A.screw_height(x, y, cx, cy, r, angle, r * 0.22)
    sl = slice(int(cy - 1.3 * r), int(cy + 1.3 * r)), slice(int(cx - 1.3 * r), int(cx + 1.3 * r))
    shape = h[sl].shape
    alb = A.brass_albedo(x[sl], y[sl], rng, shape, tone=0.9)
    alb = alb * (1 - 0.75 * slot[sl])[..., None]
    lit = A.shade(h[sl] * 1.5, alb, ambient=0.3, diffuse=0.9, spec=0.6, shininess=30)
    m = inside[sl][..., None]
    col[sl] = col[sl] * (1 - m) + lit * m
    return col


def bench(out):
    W, H = 1504 * SS, 284 * SS
    rng = np.random.default_rng(2202)
    x, y = A.grid(W, H)
    alb, rel = wood(rng, (H, W), WALNUT, scale=SS * 1.2)
    alb *= 0.8

    inset, rad = 8 * SS, 18 * SS
    cov, d = A.rounded_rect(x, y, inset, inset, W - inset, H - inset - 2 * SS, rad, soft=1.0)
    # rounded-over edge: height rises over the outer 7 px
    bevel = 7.0 * SS
    h = np.sqrt(np.clip(1 - (1 - np.clip(d / bevel, 0, 1)) ** 2, 0, 1)) * bevel * 0.9
    h = h + rel * 0.5
    col = A.shade(h, alb, ambient=0.35, diffuse=0.8, spec=0.12, shininess=25)

    plank = A.layer(col, cov)
    # soft shadow cast on the panel, to the lower right
    shadow_a = ndimage.gaussian_filter(np.roll(np.roll(cov, 4 * SS, 0), 3 * SS, 1), 4 * SS) * 0.7
    img = A.over(A.layer(A.rgb("#0c0603"), shadow_a), plank)
    A.save_rgba(os.path.join(out, "bench.png"), A.downsample(img, SS))


def vu_shadow(out):
    W = H = 480 * SS
    x, y = A.grid(W, H)
    c = W / 2
    # The face is 204/240 of this square; the shadow falls down and right.
    r = c * 204 / 240
    m = A.disc(x, y, c + 4 * SS, c + 7 * SS, r, soft=1.0)
    a = ndimage.gaussian_filter(m, 12 * SS) * 0.75
    img = A.layer(A.rgb("#0a0502"), a)
    A.save_rgba(os.path.join(out, "vu_shadow.png"), A.downsample(img, SS))


def vu_glass(out):
    W = H = 284 * SS
    x, y = A.grid(W, H)
    c = W / 2
    R = c - 0.5 * SS
    rr = np.hypot(x - c, y - c) / R
    inside = A.disc(x, y, c, c, R, soft=SS)

    # The bezel shades the dial near its rim, most where it stands between
    # the dial and the light (upper left).
    side = ((x - c) * -0.6 + (y - c) * -0.8) / R  # 1 toward the light
    rim_shade = A.smoothstep(0.78, 1.0, rr) * (0.22 + 0.2 * np.clip(side, 0, 1))
    shade_layer = A.layer(A.rgb("#120a04"), rim_shade * inside)

    # Window reflection: a broad crescent in the upper left ...
    crescent = A.disc(x, y, c, c, R * 0.93, soft=6 * SS) * \
        (1 - A.disc(x, y, c + 0.22 * R, c + 0.26 * R, R * 0.95, soft=14 * SS))
    crescent = ndimage.gaussian_filter(crescent, 2 * SS) * 0.30
    # ... a small bright spot in it ...
    spot = np.exp(-(((x - (c - 0.48 * R)) / (0.13 * R)) ** 2 + ((y - (c - 0.5 * R)) / (0.07 * R)) ** 2))
    # ... and a faint glint on the far rim.
    glint = A.disc(x, y, c, c, R * 0.97, soft=3 * SS) * \
        (1 - A.disc(x, y, c - 0.05 * R, c - 0.06 * R, R * 0.97, soft=3 * SS))
    glint = ndimage.gaussian_filter(glint, 1.5 * SS) * 0.35
    refl = np.clip(crescent + 0.45 * spot + glint + 0.03, 0, 1) * inside
    refl_layer = A.layer(A.rgb("#fff6e8"), refl)

    img = A.over(shade_layer, refl_layer)
    A.save_rgba(os.path.join(out, "vu_glass.png"), A.downsample(img, SS))


def light_overlay(out):
    W, H = 840 * SS, 560 * SS
    x, y = A.grid(W, H)
    u, v = x / W, y / H
    # Darkening towards the edges and corners.
    e = np.sqrt(((u - 0.52) / 0.62) ** 2 + ((v - 0.48) / 0.66) ** 2)
    vig = A.smoothstep(0.55, 1.25, e) * 0.5
    dark = A.layer(A.rgb("#0d0602"), vig)
    # A warm glow from the window at the upper left.
    g = np.exp(-(((u - 0.08) / 0.38) ** 2 + ((v - 0.02) / 0.45) ** 2))
    glow = A.layer(A.rgb("#ffd49a"), g * 0.22)
    img = A.over(dark, glow)
    A.save_rgba_halvable(os.path.join(out, "light_overlay.png"), img)


JOBS = {
    "oak_panel": oak_panel,
    "bench": bench,
    "vu_shadow": vu_shadow,
    "vu_glass": vu_glass,
    "light_overlay": light_overlay,
}

if __name__ == "__main__":
    out = sys.argv[1]
    names = sys.argv[2:] or list(JOBS)
    for n in names:
        JOBS[n](out)
        print("wrote", n)
