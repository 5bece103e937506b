#!/usr/bin/env bash
# Opens the standalone application on a private virtual display whose desktop asks for twice the
# pixels, as GNOME and other XSETTINGS desktops publish it, and checks that the window follows the
# desktop's scale times the user's chosen size: the editor area's pixel size, and at 100 % the
# picture itself against tesk-render's snapshot at scale 2.
# Usage: standalone_scale_test.sh STANDALONE TESK_RENDER
set -euo pipefail

app=$1
render=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: command at line $LINENO failed" >&2' ERR

work=$(mktemp -d)
cleanup() {
    [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "${settings_pid:-}" ]] && kill "$settings_pid" 2>/dev/null || true
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for display in $(seq 131 170); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] || break
done
# -noreset: the root window's properties set below must outlive the client that sets them.
Xvfb ":$display" -screen 0 2560x1600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The framework takes a display's scale only from a desktop that publishes its work area, as
# every window manager does; a bare virtual display has none, so it is set here.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 2560, 1600"
printf 'Gdk/WindowScalingFactor 2\n' >"$work/xsettings.conf"
xsettingsd -c "$work/xsettings.conf" >"$work/xsettings.log" 2>&1 &
settings_pid=$!
sleep 0.5
kill -0 "$settings_pid" 2>/dev/null || fail "xsettingsd did not start: $(cat "$work/xsettings.log")"

"$render" --snapshot "$work/reference.png" --scale 2 >/dev/null

# Opens the application with the given window size chosen (none: no settings file) and leaves
# the editor area of its screenshot in $work/editor.png, expecting it to be width x height.
show() {
    local percent=$1 width=$2 height=$3
    local home="$work/home-$percent"
    mkdir -p "$home/config/TESK Dynamics"
    if [[ $percent != none ]]; then
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="format" val="1"/>\n  <VALUE name="windowSizePercent" val="%s"/>\n</PROPERTIES>\n' \
            "$percent" >"$home/config/TESK Dynamics/window.settings"
    fi
    HOME="$home" XDG_CONFIG_HOME="$home/config" "$app" >"$work/app.log" 2>&1 &
    app_pid=$!

    local window="" candidate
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
    [[ -n "$window" ]] || fail "no TESK Dynamics window appeared on screen ($percent)"
    sleep 2 # let the first paint land

    rm -f "$work/window.png"
    for _ in 1 2 3; do
        import -window "$window" "$work/window.png" 2>"$work/import.log" && break
        sleep 1
    done
    [[ -s "$work/window.png" ]] || fail "no screenshot of the window: $(cat "$work/import.log")"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""

    local shot_width shot_height
    read -r shot_width shot_height < <(identify -format '%w %h\n' "$work/window.png")
    # The wrapper's title bar and notice sit above the editor and a thin border runs round it;
    # at twice the pixels the border is two wide.
    local border=$(((shot_width - width) / 2))
    local top=$((shot_height - height - border))
    ((border >= 0 && border <= 4 && top > 0)) ||
        fail "$percent: window is ${shot_width}x${shot_height}, expected an editor of ${width}x${height} in it"
    convert "$work/window.png" -crop "${width}x${height}+${border}+${top}" +repage "$work/editor.png"
    echo "desktop x2, size $percent: window ${shot_width}x${shot_height}, editor ${width}x${height}"
}

# Desktop scale 2 with the size the user chose: none (100 %), and 125 %.
show none 1680 1120
# The header, which nothing animates, is the offscreen picture at scale 2, so the window is
# drawn at twice the pixels, not enlarged.
convert "$work/editor.png" -crop 1680x280+0+0 +repage "$work/header.png"
convert "$work/reference.png" -crop 1680x280+0+0 +repage "$work/reference-header.png"
difference=$(compare -metric MAE "$work/header.png" "$work/reference-header.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
awk -v d="$difference" 'BEGIN { exit !(d < 0.02) }' || fail "header differs from tesk-render --scale 2 (MAE $difference)"
echo "header against tesk-render --scale 2: MAE $difference"

show 125 2100 1400

echo "standalone follows the desktop's scale times the user's size"
