#!/usr/bin/env bash
# The sanitizer stages of the test command, each in its own build folder beside the normal one
# and building only what it runs:
#   1. the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a clang
#      build that also links the libFuzzer target for restoring states;
#   2. the fuzz target, seeded with the saved-state fixtures, for a bounded time;
#   3. the editor-while-processing test under ThreadSanitizer.
# The sanitizer builds are optimised lightly (-O1) to keep their compile time down.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
base=${TESK_BUILD_DIR:-$root/build}
fuzz_seconds=${TESK_FUZZ_SECONDS:-60}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

common=(
    "${generator[@]}"
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
    -DTESK_BUILD_BENCHMARKS=OFF
)

timed() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "sanitizers: $name took $((SECONDS - start)) s"
}

configure() {
    local dir=$1
    shift
    [[ -f "$dir/CMakeCache.txt" ]] || cmake -S "$root" -B "$dir" "${common[@]}" "$@" >/dev/null
}

# The soak test is left to the optimised build: twenty minutes of audio would take most of an
# hour under AddressSanitizer, and the allocation and state tests cover the same code paths.
run_address_suite() {
    cd "$base-asan/tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp \
        ./TeskTests --gtest_filter='-AutomationSoak.*' --gtest_brief=1
}

run_fuzzer() {
    local corpus
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' RETURN
    ASAN_OPTIONS=detect_leaks=1 \
        "$base-asan/tests/TeskStateFuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$base-asan/" "$corpus" "$root/tests/fixtures" 2>&1 | tail -n 25
    return "${PIPESTATUS[0]}"
}

run_thread_test() {
    cd "$base-tsan/tests"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp \
        ./TeskTests --gtest_filter='EditorWhileProcessing.*'
}

timed "AddressSanitizer configure" configure "$base-asan" -DTESK_SANITIZE=ON -DTESK_FUZZ=ON
timed "AddressSanitizer build" cmake --build "$base-asan" --parallel "$(nproc)" --target TeskTests TeskStateFuzzer
timed "AddressSanitizer test suite" run_address_suite
timed "state fuzzing" run_fuzzer

timed "ThreadSanitizer configure" configure "$base-tsan" -DTESK_SANITIZE_THREAD=ON
timed "ThreadSanitizer build" cmake --build "$base-tsan" --parallel "$(nproc)" --target TeskTests
timed "ThreadSanitizer editor test" run_thread_test
