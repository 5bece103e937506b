#!/usr/bin/env bash
# jalv loads an LV2 plug-in on a private JACK server (the dummy backend) with controls given on
# its command line (-c SYMBOL=VALUE), and its console then shows each control at that value:
#   jalv_controls_test.sh BUNDLE URI SYMBOL=VALUE...
set -euo pipefail

bundle_dir=$1
uri=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
(($# > 0)) || fail "no SYMBOL=VALUE to set"

source "$(dirname "$0")/private_jack.sh"

work=$(mktemp -d)
jack_server_pid=""
host_pid=""
cleanup() {
    stop_process "$host_pid"
    stop_process "$jack_server_pid"
    rm -rf "$work"
}
trap cleanup EXIT

use_private_lv2_home "$work" "$bundle_dir"
start_private_jack "$work" tesk-controls || exit 1

args=()
for setting in "$@"; do args+=(-c "$setting"); done
client=tesk-controls
mkfifo "$work/commands"
exec 3<>"$work/commands"
stdbuf -oL jalv -x -n "$client" "${args[@]}" "$uri" <"$work/commands" >"$work/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q "^$client:" && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log" >&2; fail "jalv exited while loading $uri"; }
    sleep 0.2
done
jack_lsp 2>/dev/null | grep -q "^$client:" || { cat "$work/host.log" >&2; fail "jalv shows no ports for $uri"; }

# The console lists every control as "symbol = value" on the command "controls".
echo controls >&3
for _ in $(seq 25); do
    grep -q "^$(sed 's/=.*//' <<<"$1") = " "$work/host.log" && break
    sleep 0.2
done
for setting in "$@"; do
    symbol=${setting%%=*}
    wanted=${setting#*=}
    shown=$(awk -v s="$symbol" '$1 == s && $2 == "=" { v = $3 } END { print v }' "$work/host.log")
    [[ -n "$shown" ]] || { cat "$work/host.log" >&2; fail "jalv's console shows no control $symbol"; }
    awk -v a="$shown" -v b="$wanted" 'BEGIN { exit !(a - b < 1e-6 && b - a < 1e-6) }' ||
        fail "jalv shows $symbol = $shown, not $wanted"
done
kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log" >&2; fail "jalv stopped while running $uri"; }
echo "jalv: $uri runs with $* set from its command line"
