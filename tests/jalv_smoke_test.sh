#!/usr/bin/env bash
# Runs the LV2 bundle in a real LV2 host: jalv, against a JACK server with the dummy backend
# started on a private server name, fed from the server's capture ports for a few seconds.
# The host must load the plug-in, activate it, keep it running and report no error.
set -euo pipefail

bundle_dir=$1
uri=$2
seconds=${3:-4}
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/hosts/private_jack.sh"

work=$(mktemp -d)
jack_server_pid=""
host_pid=""
cleanup() {
    stop_process "$host_pid"
    stop_process "$jack_server_pid"
    rm -rf "$work"
}
trap cleanup EXIT
# TESK_KEEP_LOGS=<folder> keeps the server and host logs there for a look after a failure.
[[ -n "${TESK_KEEP_LOGS:-}" ]] && trap 'cp "$work"/*.log "$TESK_KEEP_LOGS"/; cleanup' EXIT

# A private home and LV2 path holding only this bundle, and a server nobody else talks to.
use_private_lv2_home "$work" "$bundle_dir"
start_private_jack "$work" tesk-smoke || exit 1

# jalv's console reads commands from its standard input; a pipe held open here keeps it waiting.
client=tesk-smoke
mkfifo "$work/commands"
exec 3<>"$work/commands"
jalv -x -n "$client" "$uri" <"$work/commands" >"$work/host.log" 2>&1 &
host_pid=$!

for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q "^$client:" && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log" >&2; fail "jalv exited while loading the plug-in"; }
    sleep 0.2
done
ports=$(jack_lsp 2>/dev/null | grep "^$client:" || true)
[[ -n "$ports" ]] || { cat "$work/host.log" >&2; fail "jalv shows no ports for the plug-in"; }

inputs=$(jack_lsp -p 2>/dev/null | awk -v c="$client:" 'index($0, c) == 1 { port = $0; next }
    port != "" && /input/ { print port } { port = "" }')
outputs=$(jack_lsp -p 2>/dev/null | awk -v c="$client:" 'index($0, c) == 1 { port = $0; next }
    port != "" && /output/ && !/latency/ { print port } { port = "" }')
[[ $(grep -c . <<<"$inputs") -ge 1 && $(grep -c . <<<"$outputs") -ge 1 ]] ||
    fail "expected audio inputs and outputs, found: $ports"

capture=(system:capture_1 system:capture_2)
playback=(system:playback_1 system:playback_2)
i=0
while read -r port; do
    [[ -n "$port" && $i -lt 2 ]] && jack_connect "${capture[$i]}" "$port"
    i=$((i + 1))
done <<<"$inputs"
i=0
while read -r port; do
    [[ -n "$port" && $i -lt 2 ]] && jack_connect "$port" "${playback[$i]}"
    i=$((i + 1))
done <<<"$outputs"

sleep "$seconds"
kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log" >&2; fail "jalv stopped while running the plug-in"; }
kill -0 "$jack_server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "the JACK server stopped"; }

if grep -Eiq "error|fail|assert|segmentation|abort" "$work/host.log"; then
    cat "$work/host.log" >&2
    fail "jalv reported an error"
fi
stop_process "$host_pid"
host_pid=""
stop_process "$jack_server_pid"
jack_server_pid=""
registry=/dev/shm/jack-shm-registry
if [[ -f "$registry" ]] && grep -aq "$JACK_DEFAULT_SERVER:" "$registry"; then
    fail "the JACK server left its name in $registry"
fi
echo "jalv ran $uri for $seconds s on a private JACK server with $(grep -c . <<<"$ports") ports"
