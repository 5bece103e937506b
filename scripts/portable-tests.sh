#!/usr/bin/env bash
# The portable flavour of the test command: the test program built with the DSP kit's plain lanes
# (-DTESK_PORTABLE_LANES=ON, no SSE2 or AVX) in its own folder beside the normal build, running
# the unit tests and the whole golden-render table, so that the path the machines without those
# instruction sets take cannot rot unseen on x86-64.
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
            -DTESK_BUILD_BENCHMARKS=OFF >/dev/null
}

# Both runs, whatever the first gives, so that a red stage says everything that differs.
run_tests() {
    local status=0
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --label-regex quick) || status=1
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --tests-regex '^GoldenRender\.') || status=1
    return "$status"
}

timed "configure" configure
timed "build of the test program" cmake --build "$dir" --parallel "$jobs" --target TeskTests
timed "unit tests and golden renders" run_tests
