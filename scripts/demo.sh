#!/usr/bin/env bash
# Renders the demo with the command-line renderer: recorded speech through the VOICE bank with
# the de-esser and character on, a synthesised drum loop through the PULSE bank, and a picture
# of the plug-in window after each; then the speech delivered at a podcast's loudness target.
# Usage: demo.sh TOOLS_DIR DEMO_DIR (TOOLS_DIR holds tesk-render and tesk-drumloop)
set -euo pipefail

tools=$1
demo=$2
render="$tools/tesk-render"
speech_dir=/usr/share/sounds/alsa

# The plug-in writes two latency lines at every preparation; the demo shows only the renderer's
# own output, errors included.
quiet_latency() {
    grep -v -E '^TESK [0-9.]+ (LATENCY AUDIT|reported oversampling latency)' >&2 || true
}

rm -rf "$demo"
mkdir -p "$demo/speech"

echo
echo "== Demo: speech through VOICE (de-esser and character on) =="
speech=()
for name in Front_Center Front_Left Front_Right Rear_Center Side_Left; do
    speech+=("$speech_dir/$name.wav")
done
"$render" -o "$demo/speech" --quiet --mode voice \
    --set voice_threshold=-32 --set voice_ratio=4 --set voice_character=35 --set voice_output=6 \
    --set voice_deess=70 --set voice_deess_focus=6000 \
    --save-state "$demo/voice.state" \
    --snapshot "$demo/window-voice.png" \
    "${speech[@]}" 2> >(quiet_latency)

# The de-esser page with the same settings, read back from the saved state.
"$render" --state "$demo/voice.state" --snapshot "$demo/window-voice-deess.png" --page deess

echo
echo "== Demo: drum loop through PULSE =="
"$tools/tesk-drumloop" "$demo/drum-loop.wav"
"$render" "$demo/drum-loop.wav" "$demo/drum-loop-pulse.wav" --quiet --mode pulse \
    --set pulse_threshold=-26 --set pulse_ratio=6 --set pulse_character=55 --set pulse_transient=20 \
    --snapshot "$demo/window-pulse.png" 2> >(quiet_latency)

echo
echo "== Demo: the speech delivered as a podcast: Podcast Voice, then -16 LUFS at -1 dBTP =="
mkdir -p "$demo/podcast"
"$render" -o "$demo/podcast" --quiet --preset "Podcast Voice" --target podcast \
    --report "$demo/podcast/report.json" --plot-dir "$demo/podcast" \
    "${speech[@]}" 2> >(quiet_latency)

# Let the filtered error stream finish before the closing lines.
wait
echo
echo "demo written to $demo:"
echo "  speech/          the alsa-utils recordings after the VOICE bank"
echo "  drum-loop.wav    the synthesised loop; drum-loop-pulse.wav after the PULSE bank"
echo "  window-*.png     the plug-in window after each render, and the VOICE de-esser page"
echo "  voice.state      the VOICE settings, for tesk-render --state"
echo "  podcast/         the speech at -16 LUFS / -1 dBTP, a picture of each and report.json"
