"""A bounce from Ardour against tesk-render's reference, for ardour_upgrade_test.sh.

Usage: compare_bounce.py BOUNCE REFERENCE OTHER LABEL

All three are 48 kHz stereo 32-bit float WAV files of the same take. The bounce must equal the
reference within -100 dB of full scale, and differ from OTHER (a render at other settings) by more
than -40 dB, or the take does not let the settings be heard. The first second is left out.
"""

import math
import struct
import sys

TOLERANCE = 1e-5
AUDIBLE = 1e-2
SKIPPED_FRAMES = 48000
CHANNELS = 2


def samples(path):
    data = open(path, "rb").read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position : position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if chunk == b"data":
            return struct.unpack_from("<%df" % (size // 4), data, position + 8)
        position += 8 + size + (size & 1)
    raise SystemExit(path + " has no data chunk")


def largest_difference(a, b):
    start = SKIPPED_FRAMES * CHANNELS
    return max(abs(x - y) for x, y in zip(a[start:], b[start:]))


def db(value):
    return 20 * math.log10(value) if value > 0 else -math.inf


def main():
    bounce, reference, other = (samples(path) for path in sys.argv[1:4])
    label = sys.argv[4]
    if len(bounce) != len(reference) or len(bounce) != len(other):
        raise SystemExit("%s: the bounce has %d samples, the references %d and %d"
                         % (label, len(bounce), len(reference), len(other)))
    largest, from_other = largest_difference(bounce, reference), largest_difference(bounce, other)
    print("%s: largest difference from tesk-render %.3g (%.1f dB); from the other render %.1f dB"
          % (label, largest, db(largest), db(from_other)))
    if from_other < AUDIBLE:
        raise SystemExit("%s: the take does not let the settings be heard" % label)
    if largest > TOLERANCE:
        raise SystemExit("%s: the bounce differs from tesk-render at the settings" % label)


main()
