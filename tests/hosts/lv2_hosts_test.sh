#!/usr/bin/env bash
# Our LV2 plug-in in Debian's command-line LV2 hosts, against tesk-render:
#   lv2_hosts_test.sh BUNDLE TESK_RENDER URI CHANNELS
# For each case below, lv2file, lv2proc and ecasound render a speech file with the case's
# settings given as control ports, and lv2file also with a factory preset chosen by name; each
# output must equal tesk-render's for the same settings and block size bit for bit. None of the
# hosts compensates latency, so tesk-render writes its output delayed as a host receives it
# (--keep-latency). Then jalv loads the plug-in with controls set on its command line.
set -euo pipefail

bundle_dir=$1
render=$2
uri=$3
channels=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v sox >/dev/null || fail "sox is not installed (package sox)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2"
cp -R "$bundle_dir" "$work/lv2/"
export LV2_PATH=$work/lv2

speech=/usr/share/sounds/alsa
if ((channels == 2)); then
    sox -V1 -M "$speech/Front_Left.wav" "$speech/Front_Right.wav" -e floating-point -b 32 "$work/in.wav"
else
    sox -V1 "$speech/Front_Center.wav" -e floating-point -b 32 "$work/in.wav"
fi

# name | preset (lv2file only) | settings, the same text for tesk-render's --set and the ports
cases="
voice compressed and de-essed | | voice_threshold=-30 voice_ratio=4 voice_attack=10 voice_resonance=30 voice_deess=40 voice_output=4
pulse bank heard | | mode=1 pulse_threshold=-24 pulse_ratio=8 pulse_attack=3 pulse_character=30 pulse_transient=20
de-esser listen switch | | voice_deess=60 voice_deess_focus=5000 voice_deess_listen=1
bypassed | | voice_threshold=-40 global_bypass=1
factory preset | Podcast Voice |
factory preset then a port | Broadcast Voice-Over | voice_output=2"

compare() {
    local what=$1 out=$2 ref=$3
    sox -V1 "$out" -t f32 "$work/out.raw"
    sox -V1 "$ref" -t f32 "$work/ref.raw"
    if ! cmp -s "$work/out.raw" "$work/ref.raw"; then
        local first
        first=$(cmp "$work/out.raw" "$work/ref.raw" 2>&1 | head -1 || true)
        fail "$what: differs from tesk-render ($first; sample = byte / $((4 * channels)))"
    fi
}

count=0
while IFS='|' read -r name preset settings; do
    name=$(xargs <<<"$name")
    [[ -n "$name" ]] || continue
    preset=$(xargs <<<"$preset")
    read -r -a ports <<<"$settings"
    render_args=()
    [[ -n "$preset" ]] && render_args+=(--preset "$preset")
    for setting in "${ports[@]}"; do render_args+=(--set "$setting"); done

    for block in 512 1000; do
        "$render" "$work/in.wav" "$work/ref.wav" --float --keep-latency --block "$block" -q -f "${render_args[@]}" \
            >/dev/null
        # lv2file runs whole blocks only, the last one filled with silence past the file's end, and
        # writes the file's length: it hears what tesk-render hears of the padded file.
        frames=$(soxi -V1 -s "$work/in.wav")
        sox -V1 "$work/in.wav" "$work/padded.wav" pad 0 "$(((block - frames % block) % block))s"
        "$render" "$work/padded.wav" "$work/padded-ref.wav" --float --keep-latency --block "$block" -q -f \
            "${render_args[@]}" >/dev/null
        sox -V1 "$work/padded-ref.wav" "$work/ref-lv2file.wav" trim 0 "${frames}s"
        if [[ -n "$preset" ]]; then
            bash "$here/lv2_host_render.sh" lv2file "$uri" "$work/in.wav" "$work/out.wav" "$block" \
                --preset "$preset" "${ports[@]}"
            compare "lv2file -P '$preset', $name, blocks of $block" "$work/out.wav" "$work/ref-lv2file.wav"
            count=$((count + 1))
            continue
        fi
        for host in lv2file lv2proc ecasound; do
            bash "$here/lv2_host_render.sh" "$host" "$uri" "$work/in.wav" "$work/out.wav" "$block" "${ports[@]}"
            reference=$work/ref.wav
            [[ "$host" == lv2file ]] && reference=$work/ref-lv2file.wav
            compare "$host, $name, blocks of $block" "$work/out.wav" "$reference"
            count=$((count + 1))
        done
    done
done <<<"$cases"
echo "$count renders of $uri in lv2file, lv2proc and ecasound equal tesk-render's bit for bit"

bash "$here/jalv_controls_test.sh" "$bundle_dir" "$uri" voice_threshold=-30 voice_deess_listen=1 mode=1
