#!/usr/bin/env bash
# The portable flavour of the test command: the DSP core and its own test program built with the
# DSP kit's plain lanes (-DTESK_PORTABLE_LANES=ON, no SSE2 or AVX) in a folder of their own beside
# the normal build, running the core's unit tests, the lane check and the whole golden-render
# table, so that the path the machines without those instruction sets take cannot rot unseen on
# x86-64.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${TESK_BUILD_DIR:-$root/build}-portable
jobs=${TESK_JOBS:-$(nproc)}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# The step's own status, also where it fails, after its timing line.
timed() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    echo "portable: $name took $((SECONDS - start)) s"
    return "$status"
}

configure() {
    [[ -f "$dir/CMakeCache.txt" ]] ||
        cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTESK_PORTABLE_LANES=ON \
            -DTESK_CORE_ONLY=ON >/dev/null
}

# The four-lane rerun of the golden table repeats it here: the plain lanes have no eight.
run_tests() {
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --exclude-regex 'OnFourLaneKernels')
}

timed "configure" configure
timed "build of the core and its tests" cmake --build "$dir" --parallel "$jobs"
timed "unit tests and golden renders" run_tests
