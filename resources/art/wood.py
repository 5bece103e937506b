"""Procedural wood: growth rings bent by broad noise, pores and fine fibres.

Grain runs along x. Callers transpose the result for members whose grain
runs vertically.
"""

import numpy as np

from artlib import noise, rgb, smoothstep


OAK = dict(
    light=rgb("#a97a45"), mid=rgb("#8f6035"), dark=rgb("#4a2c13"),
    ring_spacing=34.0, warp=(150.0, 24.0), pore_strength=0.7, fleck=0.25,
)

WALNUT = dict(
    light=rgb("#6b452a"), mid=rgb("#4e2f1b"), dark=rgb("#22120a"),
    ring_spacing=30.0, warp=(140.0, 22.0), pore_strength=0.45, fleck=0.0,
)


def wood(rng, shape, kind, scale=1.0):
    """Returns (albedo (h, w, 3) linear, relief (h, w)) for one board."""
    h, w = shape
    y = np.arange(h, dtype=np.float32)[:, None] * np.ones((1, w), np.float32)

    # Rings: distance across the grain, bent slowly so the lines wander and
    # open into the arched figure of flat-sawn boards.
    warp = (kind["warp"][0] * scale * noise(rng, shape, 220 * scale, aniso=(1.0, 4.0))
            + kind["warp"][1] * scale * noise(rng, shape, 50 * scale, aniso=(0.6, 6.0)))
    # ring width varies from year to year
    spacing = kind["ring_spacing"] * scale * (1.0 + 0.3 * noise(rng, shape, 120 * scale))
    d = (y + warp) / spacing
    d += 0.04 * noise(rng, shape, 6 * scale, aniso=(0.5, 20.0))
    t = d - np.floor(d)

    late = smoothstep(0.6, 0.93, t) * (1.0 - smoothstep(0.94, 1.0, t))
    # Fine fibres along the grain.
    fibre = noise(rng, shape, 0.8 * scale, aniso=(0.7, 30.0))
    # Open pores: short dark dashes, most of them in the early wood.
    pores_raw = noise(rng, shape, 0.9 * scale, aniso=(0.8, 6.0))
    early = 1.0 - smoothstep(0.0, 0.35, t)
    pores = smoothstep(1.4, 2.4, pores_raw) * (0.35 + 0.65 * early)
    # Slow changes of tone from board to board and along it.
    tone = 0.12 * noise(rng, shape, 300 * scale, aniso=(1.0, 2.0))

    light, mid, dark = kind["light"], kind["mid"], kind["dark"]
    base = light[None, None, :] * (1 - late[..., None]) + mid[None, None, :] * late[..., None]
    base = base * (1.0 + 0.06 * fibre[..., None] + tone[..., None])
    pmix = np.clip(kind["pore_strength"] * pores, 0, 1)[..., None]
    base = base * (1 - pmix) + dark[None, None, :] * pmix

    if kind["fleck"] > 0:
        # Occasional ray flecks: small pale lenses across the grain.
        fl = noise(rng, shape, 2.0 * scale, aniso=(1.6, 5.0))
        fl = smoothstep(2.2, 2.9, fl) * kind["fleck"]
        base = base * (1 - fl[..., None]) + (light * 1.15)[None, None, :] * fl[..., None]

    relief = -0.6 * pores + 0.15 * fibre + 0.25 * late
    return np.clip(base, 0, 1).astype(np.float32), relief.astype(np.float32)

