"""Renders the lit 3D parts with POV-Ray and finishes them: knob filmstrip,
sockets, buttons and switch plates.

Usage: python3 render_3d.py OUTDIR WORKDIR [group ...]   (groups: knob socket button toggle)

POV-Ray renders at twice the final size on one thread, without jitter, so
the renders repeat exactly. Drop shadows are made here from each render's
alpha, since POV-Ray can't put a shadow on a transparent background.
"""

import os
import subprocess
import sys

import numpy as np
from scipy import ndimage

import artlib as A

SS = 2
POV_DIR = os.path.join(A.HERE, "pov")
FONT_DIR = "/usr/share/fonts/truetype/liberation"


def povray(scene, out_png, w, h, extra=()):
    cmd = ["povray", "+WT1", "-D", "-V", "-GA", "+UA", "+FN8", "-J",
           "+A0.2", "+AM2", "+R1", "+W%d" % w, "+H%d" % h,
           "+L" + POV_DIR, "+L" + FONT_DIR, "+I" + scene, "+O" + out_png, *extra]
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.stderr.write(r.stderr[-2000:])
        raise SystemExit("povray failed on " + scene)


def finish(render_png, shadow_offset, shadow_blur, shadow_opacity, glow=None):
    """2x render -> final premultiplied image with a soft drop shadow."""
    img = A.load_rgba_premult(render_png)
    a = img[..., 3]
    dx, dy = (o * SS for o in shadow_offset)
    sh = ndimage.shift(a, (dy, dx), order=1, mode="constant")
    sh = ndimage.gaussian_filter(sh, shadow_blur * SS) * shadow_opacity
    out = A.over(A.layer(A.rgb("#0b0502"), sh), img)
    if glow is not None:
        gx, gy, gr = (v * SS for v in glow)
        x, y = A.grid(out.shape[1], out.shape[0])
        g = np.exp(-((x - gx) ** 2 + (y - gy) ** 2) / (2 * gr * gr)) * 0.55
        # light adds: premultiplied colour with zero extra coverage
        out[..., :3] += (A.rgb("#ff8a2a") * g[..., None]) * out[..., 3:4]
    return A.downsample(out, SS)


def knob(out, work):
    frame = 176
    povray(os.path.join(POV_DIR, "knob.pov"), os.path.join(work, "knob.png"),
           frame * SS, frame * SS, ["+KFI0", "+KFF95", "+KI0", "+KF1"])
    strip = np.zeros((8 * frame, 12 * frame, 4), np.float32)
    for n in range(96):
        f = finish(os.path.join(work, "knob%02d.png" % n), (2.5, 4.0), 3.5, 0.65)
        r, c = divmod(n, 12)
        strip[r * frame:(r + 1) * frame, c * frame:(c + 1) * frame] = f
    A.save_rgba(os.path.join(out, "knob_strip_skirted.png"), strip)


def socket(out, work):
    for name, size in [("socket_big", 228), ("socket_small", 188), ("socket_detail", 220)]:
        png = os.path.join(work, name + ".png")
        povray(os.path.join(POV_DIR, "socket.pov"), png, size * SS, size * SS,
               ["Declare=Radius=%d" % (size // 2)])
        A.save_rgba(os.path.join(out, name + ".png"), finish(png, (1.0, 1.5), 1.5, 0.5))


BUTTONS = [("voice", "VOICE", 1), ("pulse", "PULSE", 1), ("deess", "DE-ESS", 0),
           ("back", "BACK", 0), ("listen", "LISTEN", 1), ("delta", "DELTA", 1)]


def button(out, work):
    for key, caption, lamp in BUTTONS:
        for state, down in (("up", 0), ("down", 1)):
            name = "btn_%s_%s" % (key, state)
            scene = os.path.join(work, name + ".pov")
            with open(scene, "w") as f:
                f.write('#declare Caption = "%s";\n#declare Lamp = %d;\n#declare Lit = %d;\n'
                        '#declare Pressed = %d;\n#include "button.pov"\n' % (caption, lamp, lamp and down, down))
            png = os.path.join(work, name + ".png")
            povray(scene, png, 256 * SS, 80 * SS)
            glow = (128 - 84, 40, 14) if (lamp and down) else None
            A.save_rgba(os.path.join(out, name + ".png"), finish(png, (1.0, 1.5), 1.2, 0.5, glow))


def toggle(out, work):
    for name, up in (("toggle2_on", 1), ("toggle2_bypass", 0)):
        png = os.path.join(work, name + ".png")
        povray(os.path.join(POV_DIR, "toggle.pov"), png, 160 * SS, 248 * SS, ["Declare=Up=%d" % up])
        A.save_rgba(os.path.join(out, name + ".png"), finish(png, (1.5, 2.5), 2.0, 0.5))


GROUPS = {"socket": socket, "button": button, "toggle": toggle, "knob": knob}

if __name__ == "__main__":
    out, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for g in sys.argv[3:] or list(GROUPS):
        GROUPS[g](out, work)
        print("rendered", g)
