"""Shared helpers for the procedural artwork.

Everything is computed in linear light as float32 and converted to sRGB once,
when a file is written. Images with alpha are kept premultiplied while they are
filtered (so edges don't pick up dark fringes) and written straight.
"""

import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)

FONT_DIRS = [
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/dejavu",
]


def font_path(name):
    for d in FONT_DIRS:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(name)


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float32)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4).astype(np.float32)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1 / 2.4) - 0.055).astype(np.float32)


def rgb(hexstr):
    """sRGB hex colour -> linear float triple."""
    h = hexstr.lstrip("#")
    return srgb_to_linear([int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


def grid(w, h):
    """Pixel-centre coordinates (x, y) as float32 arrays of shape (h, w)."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    return x + 0.5, y + 0.5


def noise(rng, shape, sigma, aniso=(1.0, 1.0)):
    """Smooth zero-mean unit-variance noise; aniso stretches it along (y, x).

    Broad noise is made on a coarse grid and splined up: filtering a full-size
    field with a wide kernel would cost minutes at these sizes.
    """
    sy, sx = sigma * aniso[0], sigma * aniso[1]
    ky, kx = max(1, int(sy / 3)), max(1, int(sx / 3))
    h, w = shape
    ch, cw = h // ky + 4, w // kx + 4
    n = rng.standard_normal((ch, cw)).astype(np.float32)
    n = ndimage.gaussian_filter(n, (sy / ky, sx / kx), mode="wrap")
    if ky > 1 or kx > 1:
        n = ndimage.zoom(n, (ky, kx), order=3, mode="grid-wrap", grid_mode=True)
    n = n[ky:ky + h, kx:kx + w]
    n = n - n.mean()
    n /= n.std() + 1e-9
    return n.astype(np.float32)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def normals(height):
    gy, gx = np.gradient(height.astype(np.float32))
    n = np.stack([-gx, -gy, np.ones_like(gx)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return n


# Key light from the upper left, slightly in front: the same direction the 3D
# scenes use, so flat and rendered parts agree about where the window is.
LIGHT = np.array([-0.45, -0.55, 0.70], np.float32)
LIGHT /= np.linalg.norm(LIGHT)


def shade(height, albedo, ambient=0.28, diffuse=0.85, spec=0.0, shininess=40.0,
          spec_color=(1.0, 0.95, 0.85), light=LIGHT):
    """Lambert + Blinn-Phong on a height field; albedo is (h, w, 3) linear."""
    n = normals(height)
    ndl = np.clip(n @ light, 0.0, 1.0)
    # Normalise against a flat surface so a flat area keeps its albedo.
    flat = float(light[2])
    col = albedo * (ambient + diffuse * ndl / flat)[..., None] / (ambient + diffuse)
    if spec > 0:
        hv = light + np.array([0, 0, 1], np.float32)
        hv /= np.linalg.norm(hv)
        s = np.clip(n @ hv, 0.0, 1.0) ** shininess
        col = col + spec * s[..., None] * np.asarray(spec_color, np.float32)
    return col.astype(np.float32)


def downsample(img, f=2):
    """Box filter by an integer factor; img is (h, w, c) linear, premultiplied."""
    h, w, c = img.shape
    return img.reshape(h // f, f, w // f, f, c).mean(axis=(1, 3)).astype(np.float32)


def premultiply(rgb_lin, alpha):
    return np.concatenate([rgb_lin * alpha[..., None], alpha[..., None]], axis=-1)


def save_rgba(path, premult):
    """Write a premultiplied linear RGBA array as straight-alpha sRGB RGBA PNG."""
    a = np.clip(premult[..., 3], 0.0, 1.0)
    safe = np.where(a > 1e-6, a, 1.0)[..., None]
    col = np.where(a[..., None] > 1e-6, premult[..., :3] / safe, 0.0)
    out = np.concatenate([linear_to_srgb(col), a[..., None]], axis=-1)
    data = np.round(out * 255.0).astype(np.uint8)
    Image.fromarray(data, "RGBA").save(path, optimize=False)


def save_rgb(path, lin):
    data = np.round(linear_to_srgb(lin) * 255.0).astype(np.uint8)
    Image.fromarray(data, "RGB").save(path, optimize=False)


def load_rgba_premult(path):
    """Read an 8-bit straight-alpha sRGB PNG into premultiplied linear RGBA."""
    im = np.asarray(Image.open(path).convert("RGBA"), np.float32) / 255.0
    lin = srgb_to_linear(im[..., :3])
    return premultiply(lin, im[..., 3])


def text_mask(w, h, text, font_file, size, centre, spacing=0.0, anchor="mm"):
    """Coverage mask (h, w) of text centred on `centre`; letter spacing in px."""
    im = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(im)
    f = ImageFont.truetype(font_path(font_file), int(round(size)))
    if spacing == 0.0:
        d.text(centre, text, fill=255, font=f, anchor=anchor)
    else:
        widths = [d.textlength(ch, font=f) for ch in text]
        total = sum(widths) + spacing * (len(text) - 1)
        x = centre[0] - total / 2
        for ch, cw in zip(text, widths):
            d.text((x + cw / 2, centre[1]), ch, fill=255, font=f, anchor="mm")
            x += cw + spacing
    return np.asarray(im, np.float32) / 255.0


def rotated_text_mask(w, h, text, font_file, size, centre, angle_deg):
    """Text centred on `centre`, turned clockwise by angle_deg (for dial labels)."""
    pad = int(size * 3)
    tile = Image.new("L", (pad * 2, pad * 2), 0)
    d = ImageDraw.Draw(tile)
    f = ImageFont.truetype(font_path(font_file), int(round(size)))
    d.text((pad, pad), text, fill=255, font=f, anchor="mm")
    tile = tile.rotate(-angle_deg, resample=Image.BICUBIC, center=(pad, pad))
    im = Image.new("L", (w, h), 0)
    im.paste(tile, (int(round(centre[0] - pad)), int(round(centre[1] - pad))))
    return np.asarray(im, np.float32) / 255.0


def over(dst, src):
    """Porter-Duff over for premultiplied (h, w, 4) arrays."""
    return src + dst * (1.0 - src[..., 3:4])


def layer(colour, alpha):
    """Premultiplied layer of one linear colour (or per-pixel colour) with a mask."""
    colour = np.asarray(colour, np.float32)
    if colour.ndim == 1:
        colour = np.broadcast_to(colour, alpha.shape + (3,))
    return premultiply(colour, alpha)


def disc(x, y, cx, cy, r, soft=1.0):
    """Antialiased disc coverage."""
    d = np.hypot(x - cx, y - cy)
    return np.clip((r - d) / soft + 0.5, 0.0, 1.0)


def rounded_rect(x, y, x0, y0, x1, y1, r, soft=1.0):
    """Antialiased coverage of a rounded rectangle, plus the signed inner distance."""
    cx = np.clip(x, x0 + r, x1 - r)
    cy = np.clip(y, y0 + r, y1 - r)
    d = r - np.hypot(x - cx, y - cy)  # > 0 inside
    return np.clip(d / soft + 0.5, 0.0, 1.0), d


def screw_height(x, y, cx, cy, r, slot_angle_deg, slot_w):
    """Domed slotted screw head: height field and coverage mask."""
    d = np.hypot(x - cx, y - cy)
    inside = np.clip(r - d + 0.5, 0, 1)
    dome = np.sqrt(np.clip(1 - (d / r) ** 2, 0, 1)) * r * 0.35
    a = np.deg2rad(slot_angle_deg)
    # distance across the slot
    across = np.abs(-(x - cx) * np.sin(a) + (y - cy) * np.cos(a))
    slot = smoothstep(slot_w * 0.5 + 1.0, slot_w * 0.5 - 1.0, across) * (d < r * 0.92)
    h = dome - slot * r * 0.22
    return h * inside, inside, slot


def brass_albedo(x, y, rng, shape, tone=1.0):
    """Aged brass: a warm base with faint brushing and tarnish."""
    base = rgb("#b58a3c") * tone
    brushed = noise(rng, shape, 1.5, aniso=(0.3, 6.0)) * 0.05
    tarnish = smoothstep(0.6, 2.0, noise(rng, shape, 18.0)) * 0.25
    col = base[None, None, :] * (1.0 + brushed[..., None])
    col = col * (1.0 - tarnish[..., None] * np.array([0.4, 0.5, 0.7], np.float32))
    return col.astype(np.float32)


# Images stored at twice the size their 100 % drawing needs. The editor halves such an image with
# an exact 2 x 2 box mean, rounded, of its decoded 8-bit pixels (premultiplied, as the framework
# decodes them), and draws that where the half still covers the screen pixels. The files are
# quantised so that the half is, pixel for pixel, the image a render at the single size gives:
# the window at 100 % stays what it was, and larger windows get the full render.

def box_half_u8(q):
    """The editor's 2 x 2 mean: (sum + 2) >> 2 per channel, on (h, w, c) integers."""
    h, w, c = q.shape
    s = q.astype(np.int32).reshape(h // 2, 2, w // 2, 2, c).sum(axis=(1, 3))
    return (s + 2) >> 2


def premultiply_u8(colour, alpha):
    """The framework's premultiplication of 8-bit straight colour, as its PNG loader does it."""
    c = colour.astype(np.int32)
    a = alpha.astype(np.int32)[..., None]
    return np.where(a == 0, 0, np.where(a == 255, c, (c * a + 0x7F) >> 8))


def _blocks(a):
    """(2h, 2w, ...) -> (h, w, 4, ...): the four sub-pixels of each 2 x 2 block."""
    h2, w2 = a.shape[:2]
    b = a.reshape(h2 // 2, 2, w2 // 2, 2, *a.shape[2:])
    b = np.moveaxis(b, 2, 1)
    return b.reshape(h2 // 2, w2 // 2, 4, *a.shape[2:])


def _unblocks(b):
    h, w = b.shape[:2]
    a = b.reshape(h, w, 2, 2, *b.shape[3:])
    a = np.moveaxis(a, 1, 2)
    return a.reshape(2 * h, 2 * w, *b.shape[3:])


def _fit_blocks(ideal, target, measure, step):
    """Moves 8-bit values q (start: round(ideal)) one step at a time, each time the sub-pixel
    whose step costs least squared distance from its ideal, until every block's rounded mean of
    measure(q) is target.

    ideal: (h, w, 4) floats on the 0..255 scale; target: (h, w) integers.
    step(q, direction) gives each sub-pixel's next value in that direction that changes its
    measure (or -1 where there is none)."""
    q = np.clip(np.round(ideal), 0, 255).astype(np.int32)
    for _ in range(4 * 256):
        s = measure(q).sum(axis=-1)
        low, high = 4 * target - 2, 4 * target + 1
        direction = np.where(s < low, 1, np.where(s > high, -1, 0))
        if not direction.any():
            return q
        nxt = step(q, direction[..., None])
        # squared, so that a block far from its target shares the change out rather than
        # piling it onto one sub-pixel
        cost = np.where(nxt < 0, np.inf, (nxt - ideal) ** 2 - (q - ideal) ** 2)
        pick = np.argmin(cost, axis=-1)
        idx = np.nonzero(direction)
        chosen = pick[idx]
        if np.isinf(cost[idx + (chosen,)]).any():
            raise ValueError("a block's mean cannot reach its target")
        q[idx + (chosen,)] = nxt[idx + (chosen,)]
    raise ValueError("block fitting did not converge")


def _plain_step(q, direction):
    nxt = q + direction
    return np.where((nxt < 0) | (nxt > 255), -1, nxt)


def quantise_halvable_rgb(lin):
    """8-bit sRGB of a linear (2h, 2w, 3) render whose box half is exactly the quantised
    linear box-down of the render, i.e. the single-size image."""
    half = np.round(linear_to_srgb(downsample(lin, 2)) * 255.0).astype(np.int32)
    ideal = _blocks(linear_to_srgb(lin) * 255.0)
    out = np.empty(ideal.shape, np.int32)
    for ch in range(3):
        out[..., ch] = _fit_blocks(ideal[..., ch], half[..., ch], lambda q: q, _plain_step)
    return _unblocks(out).astype(np.uint8), half.astype(np.uint8)


def straight_u8(premult):
    """Straight-alpha 8-bit sRGB RGBA of a premultiplied linear array, as save_rgba writes it."""
    a = np.clip(premult[..., 3], 0.0, 1.0)
    safe = np.where(a > 1e-6, a, 1.0)[..., None]
    col = np.where(a[..., None] > 1e-6, premult[..., :3] / safe, 0.0)
    return np.concatenate([linear_to_srgb(col), a[..., None]], axis=-1) * 255.0


def quantise_halvable_rgba(premult):
    """Straight 8-bit RGBA of a premultiplied linear (2h, 2w, 4) render whose decoded,
    premultiplied box half is exactly that of the single-size image."""
    half = np.round(straight_u8(downsample(premult, 2))).astype(np.int32)
    half_pm = premultiply_u8(half[..., :3], half[..., 3])
    ideal = _blocks(straight_u8(premult))
    alpha = _fit_blocks(ideal[..., 3], half[..., 3], lambda q: q, _plain_step)

    def premul(q):
        return premultiply_u8(q[..., None], alpha)[..., 0]

    def colour_step(q, direction):
        # the next colour value whose premultiplied value differs by one
        a = np.maximum(alpha, 1)
        p = premul(q)
        up = -((127 - 256 * (p + 1)) // a)  # ceil((256 (p + 1) - 127) / a)
        down = (256 * p - 128) // a
        nxt = np.where(direction > 0, np.where(alpha == 255, q + 1, up), np.where(alpha == 255, q - 1, down))
        return np.where((alpha == 0) | (nxt < 0) | (nxt > 255), -1, nxt)

    out = np.empty(ideal.shape, np.int32)
    out[..., 3] = alpha
    for ch in range(3):
        out[..., ch] = _fit_blocks(ideal[..., ch], half_pm[..., ch], premul, colour_step)
    return _unblocks(out).astype(np.uint8), half.astype(np.uint8)


def save_rgb_halvable(path, lin):
    full, _ = quantise_halvable_rgb(lin)
    Image.fromarray(full, "RGB").save(path, optimize=False)


def save_rgba_halvable(path, premult):
    full, _ = quantise_halvable_rgba(premult)
    Image.fromarray(full, "RGBA").save(path, optimize=False)
