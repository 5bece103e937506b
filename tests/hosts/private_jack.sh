# shellcheck shell=bash
# Sourced by the tests that run jalv: a private home whose LV2 path holds only the bundle under
# test, and a JACK server of the test's own on the dummy backend.
#
# A client goes before its server, and the server only once the client is gone: a server stopped
# under a leaving client can keep its name in JACK's shared registry, which holds only eight, and
# every later server on the machine then finds no room. The caller's cleanup stops its clients
# with stop_process first and jack_server_pid last.

# Ends a process of the test's own and waits for it; nothing for an empty id.
stop_process() {
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# use_private_lv2_home WORK BUNDLE: HOME is WORK, and LV2_PATH holds a copy of BUNDLE alone.
use_private_lv2_home() {
    export HOME=$1
    mkdir -p "$1/.lv2"
    cp -R "$2" "$1/.lv2/"
    export LV2_PATH=$1/.lv2
}

# start_private_jack WORK NAME: starts the server NAME-<pid> (its log in WORK/server.log), leaves
# its process id in jack_server_pid, and returns once it answers; fails if it does not.
# Servers that start side by side share JACK's registry, and one starting while another does may
# come up unable to take clients: the tests on this machine start theirs one at a time, under a
# lock that the server itself does not hold.
start_private_jack() {
    export JACK_DEFAULT_SERVER=$2-$$
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1
    local lock _ status=1
    exec {lock}>/tmp/tesk-jack-start.lock
    flock "$lock"
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$1/server.log" 2>&1 {lock}>&- &
    jack_server_pid=$!
    for _ in $(seq 100); do
        [[ "$(jack_wait -c 2>/dev/null)" == running ]] && { status=0; break; }
        kill -0 "$jack_server_pid" 2>/dev/null || break
        sleep 0.1
    done
    exec {lock}>&-
    ((status == 0)) && return 0
    cat "$1/server.log" >&2
    echo "FAIL: the JACK server did not start" >&2
    return 1
}
