#!/usr/bin/env bash
# Runs the built renderer as a shell user does: exit statuses, what goes to which stream, and a
# disk that fills up while the output is being written.
set -euo pipefail

tool=$1
speech=/usr/share/sounds/alsa/Front_Center.wav
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    for stream in out err; do
        [[ -f "$work/$stream" ]] && sed "s/^/  $stream: /" "$work/$stream" >&2
    done
    exit 1
}

run() {
    set +e
    "$@" >"$work/out" 2>"$work/err"
    status=$?
    set -e
}

[[ -f "$speech" ]] || fail "the alsa-utils recording $speech is missing"
cp "$speech" "$work/in.wav"

run "$tool" --help
[[ $status -eq 0 ]] || fail "--help exited with $status"
grep -q '^Usage: tesk-render INPUT OUTPUT' "$work/out" || fail "--help printed no usage"

run "$tool" "$work/in.wav" "$work/x.wav" --no-such-option
[[ $status -eq 2 ]] || fail "an unknown option exited with $status, not 2"
[[ ! -s "$work/out" ]] || fail "an unknown option printed on standard output"
grep -q 'unknown option --no-such-option' "$work/err" || fail "an unknown option was not named"
[[ ! -e "$work/x.wav" ]] || fail "an unknown option still wrote the output"

run "$tool" --snapshot "$work/window.png" --scale 3
[[ $status -eq 2 ]] || fail "--scale 3 exited with $status, not 2"
[[ ! -s "$work/out" && $(wc -l <"$work/err") -eq 1 ]] || fail "--scale 3 did not give a one-line error"
grep -q -- '--scale 3: the scale must be a number from 1 to 2' "$work/err" || fail "--scale 3 was not explained"
[[ ! -e "$work/window.png" ]] || fail "--scale 3 still drew the window"

run "$tool" "$work/in.wav" "$work/ok.wav" --set voice_deess=60 --set voice_character=30
[[ $status -eq 0 ]] || fail "a plain render exited with $status"
grep -q 'in.wav -> .*ok.wav' "$work/out" || fail "no summary on standard output"
grep -q 'gain reduction  largest' "$work/out" || fail "the summary lacks the gain reduction"
grep -qx 'in.wav: 100%' "$work/err" || fail "no percentage lines on a standard error that is not a terminal"
[[ -s "$work/ok.wav" ]] || fail "no output file"

# A limit on the file size makes the write fail half way, as a full disk does; ignoring the
# signal that the limit raises lets the program see the failed write.
input_size=$(stat -c %s "$work/in.wav")
limit_kib=$((input_size / 2048))
set +e
(
    trap '' XFSZ
    ulimit -f "$limit_kib"
    exec "$tool" "$work/in.wav" "$work/full.wav" --quiet
) >"$work/out" 2>"$work/err"
status=$?
set -e
[[ $status -eq 1 ]] || fail "a full disk exited with $status, not 1"
[[ $(grep -c '^tesk-render:' "$work/err") -eq 1 ]] || fail "a full disk did not give exactly one error line"
grep -q 'full.wav: writing failed' "$work/err" || fail "a full disk was not reported against the output"
[[ ! -e "$work/full.wav" ]] || fail "a full disk left a partial output"
if compgen -G "$work/.*.part" >/dev/null; then fail "a full disk left a temporary file"; fi
cmp -s "$speech" "$work/in.wav" || fail "the input changed"

echo "tesk-render command line: all checks passed"
