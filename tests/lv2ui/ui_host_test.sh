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

# The server picks a free display itself and names it: tests that run side by side would otherwise
# race for the same number.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { cat "$work/xvfb.log" >&2; echo "ui_host_test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

HOME="$work" XDG_CONFIG_HOME="$work/config" "$test_binary" "$@" "$editor"
