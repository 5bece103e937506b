# shellcheck shell=bash
# Sourced by the editor binary's tests: start_private_display WORK_DIR starts a virtual display of
# the test's own, exports DISPLAY, and leaves the server's process id in xvfb_pid for the caller
# to end.
#
# The display is well away from :0, which the framework falls back on where DISPLAY is not set (a
# host elsewhere in the suite would connect to it and lose its connection when this ends). Tests
# side by side may reach for the same number; the display is ours once its lock file names our
# server, and otherwise the next number is tried.
owns_display() {
    [[ -e /tmp/.X11-unix/X$1 ]] && (($(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null || echo 0) == xvfb_pid))
}

start_private_display() {
    local work=$1 display
    xvfb_pid=
    for display in $(seq $((200 + $$ % 200)) 600); do
        [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
        # -noreset: the tests connect one client after another, and a server that resets when its
        # last client leaves refuses the next one for a moment.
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
    if [[ -z "$xvfb_pid" ]]; then
        cat "$work/xvfb.log" >&2
        echo "no display could be started" >&2
        return 1
    fi
    export DISPLAY=":$display"
    for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}
