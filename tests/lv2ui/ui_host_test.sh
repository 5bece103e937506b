#!/usr/bin/env bash
# Runs the editor binary's host test on a private virtual display, with an empty configuration
# folder for the window size it keeps:
#   ui_host_test.sh HOST_TEST EDITOR_BINARY [ARGS...]
# (HOST_TEST may be a wrapper such as valgrind, its arguments and the test in ARGS)
set -euo pipefail

test_binary=$1
editor=$2
shift 2
work=$(mktemp -d)
cleanup() {
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, well away from :0, which the framework falls back on where DISPLAY is not
# set (a host elsewhere in the suite would connect to it and lose its connection when this ends).
# Tests side by side may reach for the same number; the display is ours once its lock file names
# our server, and otherwise the next number is tried.
owns_display() {
    [[ -e /tmp/.X11-unix/X$1 ]] && (($(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null || echo 0) == xvfb_pid))
}
for display in $(seq $((200 + $$ % 200)) 600); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    # -noreset: each test case opens and closes its own connection, and a server that resets when
    # its last client leaves refuses the next one for a moment.
    Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        owns_display "$display" && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    owns_display "$display" && kill -0 "$xvfb_pid" 2>/dev/null && break
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
[[ -n "${xvfb_pid:-}" ]] || { cat "$work/xvfb.log" >&2; echo "ui_host_test: no display could be started" >&2; exit 1; }
export DISPLAY=":$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

HOME="$work" XDG_CONFIG_HOME="$work/config" "$test_binary" "$@" "$editor"
