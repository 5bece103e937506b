#!/usr/bin/env bash
# Debian's jalv.gtk3 hosts the plug-in with the bundle's editor binary, on a private JACK server
# (the dummy backend) and a private virtual display without a window manager:
#   jalv_ui_test.sh BUNDLE URI
# - the editor is embedded in jalv's window at its own size and draws the oak panel;
# - a control set on jalv's command line shows in its read-out, and no other read-out changes;
# - with a tone at the input, the meters the plug-in reports move the editor's needle and bars;
# - the OUTPUT knob dragged with the mouse reaches the plug-in: the output level it reports rises;
# - 125 % from the editor's size menu resizes the editor and jalv's window with it.
set -euo pipefail

bundle_dir=$1
uri=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../hosts/private_jack.sh"

work=$(mktemp -d)
host_pid=""
tone_pid=""
jack_server_pid=""
xvfb_pid=""
# The clients go first and the server only once they are gone.
cleanup() {
    stop_process "$host_pid"
    stop_process "$tone_pid"
    stop_process "$jack_server_pid"
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private_display.sh"
start_private_display "$work"

use_private_lv2_home "$work" "$bundle_dir"
# The editor keeps the user's window size in its configuration folder: an empty one, for 100 %.
export XDG_CONFIG_HOME=$work/config
start_private_jack "$work" tesk-ui || exit 1

# The panel at 100 % and places on it (editor/PanelLayout.h): the bench row's read-outs, the
# OUTPUT knob's centre, the needle's sweep on the dial and the level bars beside it.
panel=840x560
threshold_readout=98x22+149+449
ratio_readout=98x22+259+449
output_readout=98x22+699+449
output_knob_x=748
output_knob_y=411
meters=("needle 150x100+345+160" "input bar 20x120+301+152" "output bar 20x120+521+152")
client=tesk-ui

# jalv's output without the meters it prints thirty times a second.
show_log() { grep -vE '^(gain_reduction|input_level|output_level) = ' "$log" | tail -40 >&2; }

# The editor: the deepest window under jalv's own, at editor_x, editor_y on the screen and
# editor_size in size, and jalv's window around it, window_size in size.
find_editor() {
    local top line
    # jalv's largest window: it also keeps a small one of its own off to the side.
    read -r top window_size < <(xwininfo -root -tree 2>/dev/null | awk '/\("jalv.gtk3" "Jalv.gtk3"\)/ && match($0, / [0-9]+x[0-9]+[-+]/) {
            text = substr($0, RSTART + 1, RLENGTH - 2); split(text, size, "x")
            if (size[1] * size[2] > area) { area = size[1] * size[2]; id = $1; found = text } } END { print id, found }')
    [[ -n "$top" ]] || return 1
    line=$(xwininfo -tree -id "$top" 2>/dev/null |
        awk 'match($0, /^ *0x/) && RLENGTH > depth { depth = RLENGTH; line = $0 } END { print line }')
    [[ -n "$line" ]] && xwininfo -id "$(awk '{ print $1 }' <<<"$line")" 2>/dev/null | grep -q "IsViewable" || return 1
    read -r editor_size editor_x editor_y < <(sed -E 's/.* ([0-9]+x[0-9]+)[-+][-0-9]+[-+][-0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3/' <<<"$line")
}

# Starts jalv.gtk3 with the given arguments, its output in $work/$1.log, and waits for the editor.
start_host() {
    local name=$1
    shift
    log=$work/$name.log
    stdbuf -oL jalv.gtk3 -x --jack-name "$client" --print-controls "$@" "$uri" >"$log" 2>&1 &
    host_pid=$!
    for _ in $(seq 100); do
        kill -0 "$host_pid" 2>/dev/null || { show_log; fail "jalv.gtk3 exited while loading $uri"; }
        find_editor && return 0
        sleep 0.2
    done
    show_log
    fail "no editor window appeared in jalv.gtk3's window"
}

stop_host() {
    stop_process "$host_pid"
    host_pid=""
}

# The editor's area of a screenshot of the whole screen.
shoot() {
    import -window root "$work/screen.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
    convert "$work/screen.png" -crop "${editor_size}+${editor_x}+${editor_y}" +repage "$1"
}

# How many pixels of a region differ between two shots of the editor.
differing() {
    convert "$1" -crop "$3" +repage "$work/a.png"
    convert "$2" -crop "$3" +repage "$work/b.png"
    compare -fuzz 5% -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | awk '{ print int($1) }' || true
}

looks_like_oak() {
    local r g b sd
    read -r r g b sd < <(convert "$1" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b] %[fx:standard_deviation]\n' info:)
    awk -v r="$r" -v g="$g" -v b="$b" -v sd="$sd" 'BEGIN { exit !(r > g && g > b && r - b > 0.15 && sd > 0.05) }'
}

# Waits until the editor has drawn its panel, and keeps that shot.
shoot_panel() {
    for _ in $(seq 50); do
        shoot "$1"
        looks_like_oak "$1" && return 0
        sleep 0.2
    done
    fail "the editor's area does not look like the oak panel"
}

# The last value jalv printed for an output port.
reported() {
    awk -v s="$1" '$1 == s && $2 == "=" { v = $3 } END { print v }' "$log"
}

# Waits until an output port's reported value passes a bound (above, or below with "-lt").
await_reported() {
    local symbol=$1 relation=$2 bound=$3 value
    for _ in $(seq 100); do
        value=$(reported "$symbol")
        [[ -n "$value" ]] && awk -v v="$value" -v b="$bound" -v r="$relation" \
            'BEGIN { exit !(r == "-gt" ? v > b : v < b) }' && return 0
        sleep 0.1
    done
    fail "$symbol stays at ${value:-nothing}, not $relation $bound"
}

start_host default
[[ "$editor_size" == "$panel" ]] || fail "the editor window is $editor_size, not the panel's $panel"
[[ "${window_size%x*}" == "${panel%x*}" ]] || fail "jalv's window is $window_size around the editor at $panel"
shoot_panel "$work/default.png"
stop_host

start_host set -c voice_threshold=-30
[[ "$editor_size" == "$panel" ]] || fail "the editor window is $editor_size with a control set"
shoot_panel "$work/set.png"
changed=$(differing "$work/default.png" "$work/set.png" "$threshold_readout")
unchanged=$(differing "$work/default.png" "$work/set.png" "$ratio_readout")
((changed > 40)) || fail "the THRESHOLD read-out shows the same with voice_threshold=-30 ($changed pixels differ)"
((unchanged == 0)) || fail "the RATIO read-out changed with only the threshold set ($unchanged pixels differ)"

# A steady tone well above the threshold: the plug-in reports its gain reduction, which the
# editor's needle shows.
jack_simple_client >"$work/tone.log" 2>&1 &
tone_pid=$!
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q "^jack_simple_client:output2" && break
    sleep 0.1
done
# Every input of the plug-in, one or two; a client of JACK's may be refused for a moment while
# another test's server starts, so the list is asked for again.
inputs=
for _ in $(seq 50); do
    inputs=$(jack_lsp "$client:in" 2>/dev/null || true)
    [[ -n "$inputs" ]] && break
    sleep 0.1
done
[[ -n "$inputs" ]] || fail "jalv.gtk3 shows no audio inputs for $uri"
side=1
for input in $inputs; do
    jack_connect "jack_simple_client:output$side" "$input" || fail "no tone at $input: $(cat "$work/tone.log")"
    side=$((3 - side))
done
await_reported gain_reduction -gt 3
for _ in $(seq 25); do
    shoot "$work/metering.png"
    still=()
    for meter in "${meters[@]}"; do
        moved=$(differing "$work/set.png" "$work/metering.png" "${meter##* }")
        ((moved > 150)) || still+=("${meter% *} ($moved pixels differ)")
    done
    ((${#still[@]} == 0)) && break
    sleep 0.2
done
((${#still[@]} == 0)) || fail "with $(reported gain_reduction) dB of gain reduction and the input at" \
    "$(reported input_level) dB, these do not move: ${still[*]}"

# The knob turned up by the mouse: the plug-in's output level rises with it.
sleep 0.5 # the reported level settles after the compressor's attack
before=$(reported output_level)
xdotool mousemove $((editor_x + output_knob_x)) $((editor_y + output_knob_y))
sleep 0.2
xdotool mousedown 1
for step in 5 10 20 30 40; do
    xdotool mousemove $((editor_x + output_knob_x)) $((editor_y + output_knob_y - step))
    sleep 0.05
done
xdotool mouseup 1
await_reported output_level -gt "$(awk -v b="$before" 'BEGIN { print b + 4 }')"
shoot "$work/turned.png"
turned=$(differing "$work/metering.png" "$work/turned.png" "$output_readout")
((turned > 40)) || fail "the OUTPUT read-out shows the same after the drag ($turned pixels differ)"

# 125 % from the size menu (a right click on the panel, the menu at the pointer): the editor asks
# jalv for the room through ui:resize, and jalv's window follows it.
resized=$(awk -F x '{ print $1 * 5 / 4 "x" $2 * 5 / 4 }' <<<"$panel")
for attempt in 1 2 3; do
    xdotool mousemove $((editor_x + 120)) $((editor_y + 85)) click 3
    sleep "0.$((attempt * 3))"
    xdotool mousemove $((editor_x + 160)) $((editor_y + 151)) click 1
    for _ in $(seq 15); do
        find_editor && [[ "$editor_size" == "$resized" ]] && break 2
        sleep 0.2
    done
done
[[ "$editor_size" == "$resized" ]] || fail "the editor window is $editor_size after choosing 125 %, not $resized"
[[ "${window_size%x*}" == "${resized%x*}" ]] || fail "jalv's window is $window_size around the editor at $resized"
shoot_panel "$work/resized.png"

kill -0 "$host_pid" 2>/dev/null || { show_log; fail "jalv.gtk3 stopped while hosting the editor"; }
# suil measures the editor with its old size for a moment while jalv's window grows, and GTK
# warns about that; the sizes in the end are checked above.
if grep -iE 'error|critical|warning|failed' "$work/default.log" "$log" |
    grep -vE 'SuilX11Wrapper .* reported min size [0-9]+ and natural size [0-9]+ in get_preferred_(width|height)'; then
    fail "jalv.gtk3 complained while hosting the editor"
fi
echo "jalv.gtk3: editor $panel embedded and drawn; voice_threshold=-30 shown; meters moved at" \
    "$(reported gain_reduction) dB of reduction; output level $before -> $(reported output_level) dB after the drag;" \
    "resized to $editor_size in a $window_size window"
