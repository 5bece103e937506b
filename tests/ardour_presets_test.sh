#!/usr/bin/env bash
# The built VST3 and LV2 in Debian's Ardour, headless: ardour7-lua on the Dummy backend. A new
# session gets a stereo track per format with the plug-in on it and a take recorded from the
# backend's test signal. Every factory preset Ardour lists is loaded in turn, each within a time
# limit so that a hang fails the test, and the track bounced after it must equal tesk-render
# --preset on the same clip within -100 dB. The saved session is then opened again in fresh
# processes and must bounce the same every time.
# Usage: ardour_presets_test.sh VST3_BUNDLE LV2_BUNDLE LV2_URI TESK_RENDER [REOPENINGS]
set -euo pipefail

vst3_bundle=$(cd "$1" && pwd)
lv2_bundle=$(cd "$2" && pwd)
lv2_uri=$3
render=$4
reopenings=${5:-20}
here=$(cd "$(dirname "$0")" && pwd)
script=$here/hosts/ardour_session.lua
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (package ardour)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# TESK_KEEP_LOGS=<folder> keeps the logs there for a look after a failure.
[[ -n "${TESK_KEEP_LOGS:-}" ]] && trap 'cp "$work"/*.log "$TESK_KEEP_LOGS"/ 2>/dev/null; rm -rf "$work"' EXIT

# A private home, so that Ardour's configuration, plug-in cache and user presets start empty, and
# plug-in paths holding only this build's bundles.
export HOME=$work/home
mkdir -p "$HOME" "$work/vst3" "$work/lv2"
ln -s "$vst3_bundle" "$work/vst3/"
ln -s "$lv2_bundle" "$work/lv2/"
export VST3_PATH=$work/vst3 LV2_PATH=$work/lv2
# Ardour reads VST3 plug-ins from the cache its scanner writes (what Plugin Manager > Re-scan runs).
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -x "$scanner" ]] || fail "$scanner is not installed (package ardour)"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$work/vst3/$(basename "$vst3_bundle")" ||
    fail "Ardour's VST3 scanner refused the bundle"
export TESK_WORK=$work TESK_SESSION=$work/session TESK_LV2_URI=$lv2_uri

# Runs one step of the Lua script. Each line it adds to progress.log must come within
# step_limit seconds of the one before, or the step is stopped and the test fails there.
step_limit=30
run_step() {
    local step=$1 log=$work/$1.log
    local before
    before=$(wc -l <"$work/progress.log")
    TESK_STEP=$step ardour7-lua "$script" >"$log" 2>&1 &
    local pid=$! lines=$before since=$SECONDS
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.2
        local now
        now=$(wc -l <"$work/progress.log")
        if ((now != lines)); then
            lines=$now
            since=$SECONDS
        elif ((SECONDS - since > step_limit)); then
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            tail -n 20 "$log" >&2
            fail "Ardour hung for ${step_limit}s in the $step step after: $(tail -n 1 "$work/progress.log")"
        fi
    done
    local status=0
    wait "$pid" || status=$?
    if ((status != 0)); then
        tail -n 30 "$log" >&2
        fail "the $step step failed (ardour7-lua exit status $status)"
    fi
    if grep -q "corrupted\|double free\|Segmentation\|Aborted" "$log"; then
        tail -n 30 "$log" >&2
        fail "Ardour crashed in the $step step"
    fi
}

touch "$work/progress.log"
run_step record

# Every factory preset and Default, in each format's list; tesk-render's reference for each on
# that format's clip, in the blocks Ardour 7.3 bounces in: some presets' output depends on where
# the blocks begin, by up to -56 dB.
bounce_block=8192
expected=$("$render" --list-presets | sed -E 's/ {2,}.*$//' | sort)
for format in VST3 LV2; do
    listed=$(grep -v '^Default$' "$work/$format-presets.txt" | sort -u)
    [[ "$listed" == "$expected" ]] || fail "$format: Ardour lists the presets
$(cat "$work/$format-presets.txt")
instead of the factory presets
$expected"
    grep -qx Default "$work/$format-presets.txt" || fail "$format: Ardour lists no Default"
    [[ $(sort "$work/$format-presets.txt" | uniq -d) == "" ]] || fail "$format: Ardour lists a preset twice"
    while read -r preset; do
        settings=(--preset "$preset")
        [[ "$preset" == Default ]] && settings=()
        "$render" -q --float --block "$bounce_block" "${settings[@]}" "$work/$format-input.wav" \
            "$work/$format-${preset//[^[:alnum:]]/_}-reference.wav" >/dev/null 2>"$work/render.log" ||
            { cat "$work/render.log" >&2; fail "tesk-render could not render $preset"; }
    done <"$work/$format-presets.txt"
done

run_step presets
for ((i = 1; i <= reopenings; i++)); do
    run_step reopen
done

echo "Ardour $(ardour7-lua -V 2>/dev/null | head -n 1 | tr -s ' ')"
sed -n 's/^presets \(.*\): largest difference .* (\(.*\))$/\1 \2/p' "$work/progress.log"
echo "the saved session reopened $reopenings times, bouncing the same each time"
