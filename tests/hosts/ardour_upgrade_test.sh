#!/usr/bin/env bash
# A session Debian's Ardour 7 saved with the framework's LV2 build (0.15.6) opened again, headless,
# with only our own LV2 bundle on the plug-in path: the track's plug-in must be ours, not a stub,
# and its bounce of a take must equal tesk-render's at the session's settings within -100 dB.
# Saved again by Ardour, now with our own state, the session must bounce the same once more.
# Usage: ardour_upgrade_test.sh LV2_BUNDLE LV2_URI TESK_RENDER FIXTURE_FOLDER
set -euo pipefail

bundle=$(cd "$1" && pwd)
uri=$2
render=$3
fixture=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (package ardour)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n "${TESK_KEEP_LOGS:-}" ]] && trap 'cp "$work"/*.log "$work"/*.txt "$TESK_KEEP_LOGS"/ 2>/dev/null; rm -rf "$work"' EXIT

# A private home; the plug-in path holds our bundle and nothing of the framework's build.
export HOME=$work/home
mkdir -p "$HOME" "$work/lv2"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2
cp -r "$fixture/session" "$work/upgrade"
export TESK_SESSION=$work/upgrade TESK_WORK=$work TESK_SETTINGS=$fixture/settings.txt

step() {
    local log=$work/$1-$2.log
    # Ardour's Dummy backend runs in real time: a take of 3 s and the bounces take about 10 s.
    TESK_STEP=$1 timeout 120 ardour7-lua "$here/ardour_upgrade.lua" >"$log" 2>&1 ||
        { tail -n 30 "$log" >&2; fail "the $1 step failed"; }
    if grep -q "corrupted\|double free\|Segmentation\|Aborted" "$log"; then
        tail -n 30 "$log" >&2
        fail "Ardour crashed in the $1 step"
    fi
}

# tesk-render's arguments for the fixture's settings, applied in the same order.
settings=()
while IFS='=' read -r key value; do
    key=${key// /} value=${value# }
    [[ -z $key || $key == \#* ]] && continue
    if [[ $key == preset ]]; then settings+=(--preset "$value"); else settings+=(--set "$key=$value"); fi
done <"$fixture/settings.txt"

# Ardour bounces in blocks of 8192 (as in the factory presets' test); the first second is left out
# of the comparison, where the plug-in may still remember the silence an idle Ardour ran it on.
compare() {
    local pass=$1
    grep -qx "plugin = $uri" "$work/controls.txt" ||
        fail "$pass: the track's plug-in is $(head -n 1 "$work/controls.txt"), not $uri"
    grep -qx "ports = 39" "$work/controls.txt" ||
        fail "$pass: the plug-in has $(sed -n 2p "$work/controls.txt"), not our bundle's 39"
    "$render" -q -f --float --block 8192 "${settings[@]}" "$work/input.wav" "$work/reference.wav" >/dev/null ||
        fail "tesk-render could not render the settings"
    # The same take at the defaults, which the bounce must not equal: the settings must be heard.
    "$render" -q -f --float --block 8192 "$work/input.wav" "$work/defaults.wav" >/dev/null ||
        fail "tesk-render could not render the defaults"
    python3 - "$work/bounce.wav" "$work/reference.wav" "$work/defaults.wav" "$pass" <<'EOF' || fail "$pass: no match"
import math, struct, sys

def samples(path):
    data = open(path, "rb").read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if chunk == b"data":
            return struct.unpack_from("<%df" % (size // 4), data, position + 8)
        position += 8 + size + (size & 1)
    raise SystemExit(path + " has no data chunk")

bounce, reference, defaults = (samples(path) for path in sys.argv[1:4])
if len(bounce) != len(reference):
    raise SystemExit("the bounce has %d samples, the reference %d" % (len(bounce), len(reference)))
start = 2 * 48000  # one second of stereo frames

def largest_difference(a, b):
    return max(abs(x - y) for x, y in zip(a[start:], b[start:]))

def db(value):
    return 20 * math.log10(value) if value > 0 else -math.inf

largest, from_defaults = largest_difference(bounce, reference), largest_difference(bounce, defaults)
print("%s: largest difference %.3g (%.1f dB); from the defaults' render %.1f dB" % (sys.argv[4], largest,
      db(largest), db(from_defaults)))
if from_defaults < 1e-2:
    raise SystemExit("the take is too quiet for the settings to be heard")
sys.exit(0 if largest <= 1e-5 else 1)
EOF
}

step reopen first
compare "opened with our bundle"
cp "$work/controls.txt" "$work/controls-first.txt"

step resave first
step reopen second
compare "saved by Ardour with our bundle and opened again"

echo "Ardour $(ardour7-lua -V 2>/dev/null | head -n 1 | tr -s ' ')"
echo "Ardour's controls after the first opening (ports hold what the session file gave them):"
sed -n '3,$p' "$work/controls-first.txt"
