#!/usr/bin/env bash
# The host scripts' mechanics against a plug-in Debian ships and every one of these hosts runs:
# x42's nodelay (x42-plugins), whose output is known exactly. For lv2file, lv2proc and ecasound:
# a control port set from the command line reaches the plug-in (a delay of 6 samples delays the
# file by 6 once the plug-in has faded to it), a reported latency of 6 samples with no delay
# leaves the file untouched (the host does not compensate it), and the output is a float file of
# the input's length. Then jalv: both the plug-in and a control given on its command line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
uri=http://gareus.org/oss/lv2/nodelay
bundle=/usr/lib/lv2/nodelay.lv2
[[ -d "$bundle" ]] || fail "x42's nodelay is not installed (package x42-plugins)"
command -v sox >/dev/null || fail "sox is not installed (package sox)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2"
cp -R "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2

sox -V1 /usr/share/sounds/alsa/Front_Center.wav -e floating-point -b 32 "$work/in.wav"
sox -V1 "$work/in.wav" -t f32 "$work/in.raw"
length=$(soxi -V1 -s "$work/in.wav")

# The samples of A from AT on equal those of B from BT on, COUNT of them, to the bit.
same() {
    local a=$1 at=$2 b=$3 bt=$4 count=$5
    cmp -s -i $((at * 4)):$((bt * 4)) -n $((count * 4)) "$a" "$b"
}

for host in lv2file lv2proc ecasound; do
    for block in 256 1000; do
        # nodelay fades into a new delay at the start of the block after it is set (64 samples).
        settled=$((block + 1024))
        bash "$here/lv2_host_render.sh" "$host" "$uri" "$work/in.wav" "$work/delayed.wav" "$block" \
            delay=6 report_latency=0
        [[ $(soxi -V1 -s "$work/delayed.wav") -eq $length ]] || fail "$host changed the length"
        [[ $(soxi -V1 -e "$work/delayed.wav") == "Floating Point PCM" ]] || fail "$host wrote no float file"
        sox -V1 "$work/delayed.wav" -t f32 "$work/delayed.raw"
        same "$work/delayed.raw" $((settled + 6)) "$work/in.raw" "$settled" $((length - settled - 6)) ||
            fail "$host (blocks of $block): delay=6 on the command line did not delay the file by 6 samples"

        bash "$here/lv2_host_render.sh" "$host" "$uri" "$work/in.wav" "$work/reported.wav" "$block" \
            delay=6 report_latency=2
        sox -V1 "$work/reported.wav" -t f32 "$work/reported.raw"
        cmp -s "$work/reported.raw" "$work/in.raw" ||
            fail "$host (blocks of $block): a reported latency with no delay changed the file"
    done
    echo "$host: controls from the command line reach the plug-in; a reported latency is not compensated"
done

bash "$here/jalv_controls_test.sh" "$bundle" "$uri" delay=6 report_latency=2
