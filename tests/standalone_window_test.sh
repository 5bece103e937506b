#!/usr/bin/env bash
# Opens the standalone application in a real X window on a private virtual display, takes a
# screenshot and checks that the window holds the 840 x 560 oak panel (not a blank or grey box).
# With a reference render of the editor it also compares the header, which nothing animates.
set -euo pipefail

app=$1
reference=${2:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: command at line $LINENO failed" >&2' ERR

work=$(mktemp -d)
cleanup() {
    [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody else uses, and no TCP listener.
for display in $(seq 90 130); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] || break
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The standalone keeps its settings under HOME, and the window size under the configuration
# folder; give it empty ones.
HOME="$work" XDG_CONFIG_HOME="$work/config" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

# The application may create more than one window under its name; take the one on screen.
window=""
for _ in $(seq 150); do
    for candidate in $(xwininfo -root -tree 2>/dev/null | awk '/"TESK Dynamics": \(/ { print $1 }' || true); do
        if xwininfo -id "$candidate" 2>/dev/null | grep -q "Map State: IsViewable"; then
            window=$candidate
            break
        fi
    done
    [[ -n "$window" ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the standalone application exited: $(cat "$work/app.log")"
    sleep 0.1
done
[[ -n "$window" ]] || fail "no TESK Dynamics window appeared on screen"
sleep 2 # let the first paint land

for _ in 1 2 3; do
    import -window "$window" "$work/window.png" 2>"$work/import.log" && break
    sleep 1
done
[[ -s "$work/window.png" ]] || fail "no screenshot of the window: $(cat "$work/import.log")"
read -r width height < <(identify -format '%w %h\n' "$work/window.png")

# The wrapper adds a title bar (and perhaps a notice) above the editor and a thin border around it.
border=$(((width - 840) / 2))
top=$((height - 560 - border))
((width >= 840 && width <= 850 && top >= 0)) || fail "window is ${width}x${height}, expected room for 840 x 560"

editor="$work/editor.png"
convert "$work/window.png" -crop "840x560+${border}+${top}" +repage "$editor"
read -r w h < <(identify -format '%w %h\n' "$editor")
[[ "$w $h" == "840 560" ]] || fail "editor area is ${w}x${h}"

# Oak: warm (red over green over blue) and textured, not a flat grey.
read -r r g b sd < <(convert "$editor" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b] %[fx:standard_deviation]\n' info:)
awk -v r="$r" -v g="$g" -v b="$b" -v sd="$sd" 'BEGIN { exit !(r > g && g > b && r - b > 0.15 && sd > 0.05) }' \
    || fail "editor area does not look like the oak panel (mean rgb $r $g $b, deviation $sd)"

if [[ -n "$reference" && -f "$reference" ]]; then
    convert "$editor" -crop 840x140+0+0 +repage "$work/header.png"
    convert "$reference" -crop 840x140+0+0 +repage "$work/reference-header.png"
    difference=$(compare -metric MAE "$work/header.png" "$work/reference-header.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
    awk -v d="$difference" 'BEGIN { exit !(d < 0.02) }' || fail "header differs from the offscreen render (MAE $difference)"
fi

echo "standalone window OK: ${width}x${height}, editor 840x560 (mean rgb $r $g $b, header MAE ${difference:-not compared})"
