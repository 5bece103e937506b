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

source "$(dirname "$0")/private_display.sh"
start_private_display "$work"

HOME="$work" XDG_CONFIG_HOME="$work/config" "$test_binary" "$@" "$editor"
