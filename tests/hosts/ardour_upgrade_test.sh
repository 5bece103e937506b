#!/usr/bin/env bash
# A session Debian's Ardour 7 saved with the framework's LV2 build (0.15.6) opened again, headless,
# with only our own LV2 bundle on the plug-in path: the track's plug-in must be ours, not a stub,
# and its bounce of a take must equal tesk-render's at the session's settings within -100 dB. One
# control then moved in Ardour must change that parameter alone. Saved again by Ardour, now with
# our own state, the session must do the same once more. Given the session upgrade, the session as
# it upgrades it must do the same a third time.
# Usage: ardour_upgrade_test.sh LV2_BUNDLE LV2_URI TESK_RENDER FIXTURE_FOLDER [SESSION_UPGRADE]
set -euo pipefail

bundle=$(cd "$1" && pwd)
uri=$2
render=$3
fixture=$(cd "$4" && pwd)
upgrade_tool=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (package ardour)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# TESK_KEEP_LOGS=<folder> keeps the logs and Ardour's controls there for a look after a failure.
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

# The control moved after the first bounce, found by its port index in our bundle.
moved=pulse_ratio moved_value=8
TESK_MOVE_PORT=$(grep -h -B1 "lv2:symbol \"$moved\"" "$bundle"/*.ttl | sed -n 's/.*lv2:index \([0-9]*\).*/\1/p' | head -n 1)
[[ -n $TESK_MOVE_PORT ]] || fail "the bundle declares no port $moved"
export TESK_MOVE_PORT TESK_MOVE_VALUE=$moved_value

# The bounce against tesk-render at the given settings, and against OTHER, a render it must not
# equal, so that what the settings change is heard. Ardour bounces in blocks of 8192; the first
# second is left out, where the plug-in may still remember the silence an idle Ardour ran it on.
compare() {
    local label=$1 bounce=$2 other=$3
    shift 3
    "$render" -q -f --float --block 8192 "$@" "$work/input.wav" "$work/reference.wav" >/dev/null ||
        fail "tesk-render could not render $*"
    python3 "$here/compare_bounce.py" "$bounce" "$work/reference.wav" "$other" "$label" || fail "$label"
}

check() {
    local pass=$1
    step reopen "$pass"
    grep -qx "plugin = $uri" "$work/controls.txt" ||
        fail "$pass: the track's plug-in is $(head -n 1 "$work/controls.txt"), not $uri"
    grep -qx "ports = 39" "$work/controls.txt" ||
        fail "$pass: the plug-in has $(sed -n 2p "$work/controls.txt"), not our bundle's 39"
    "$render" -q -f --float --block 8192 "$work/input.wav" "$work/defaults.wav" >/dev/null ||
        fail "tesk-render could not render the defaults"
    compare "$pass opening" "$work/bounce.wav" "$work/defaults.wav" "${settings[@]}"
    cp "$work/reference.wav" "$work/saved.wav"
    compare "$pass opening, $moved moved to $moved_value" "$work/moved.wav" "$work/saved.wav" \
        "${settings[@]}" --set "$moved=$moved_value"
    cp "$work/controls.txt" "$work/controls-$pass.txt"
}

check first
step resave first
check second
if [[ -n $upgrade_tool ]]; then
    rm -rf "$work/upgrade"
    cp -r "$fixture/session" "$work/upgrade"
    "$upgrade_tool" "$work/upgrade" >"$work/upgrade-tool.log" 2>&1 ||
        { cat "$work/upgrade-tool.log" >&2; fail "the session upgrade failed"; }
    check upgraded
fi

echo "Ardour $(ardour7-lua -V 2>/dev/null | head -n 1 | tr -s ' ')"
echo "Ardour's controls at the first opening (the ports hold what the session file gave them):"
sed -n '3,$p' "$work/controls-first.txt"
if [[ -n $upgrade_tool ]]; then
    echo "and after the session upgrade:"
    sed -n '3,$p' "$work/controls-upgraded.txt"
fi
