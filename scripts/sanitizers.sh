#!/usr/bin/env bash
# The sanitizer stages of the test command, each in its own build folder beside the normal one
# and building only what it runs:
#   1. the test suite under AddressSanitizer and UndefinedBehaviorSanitizer, plug-in bundles and
#      hosts included, in a clang build that also links the libFuzzer target for restoring states;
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

# Every test runs but those below; the soak renders two minutes of audio instead of twenty, which
# would take most of an hour here (the optimised build renders all twenty). jalv, Ardour and the
# command-line LV2 hosts (lv2file, lv2proc, ecasound) are left out: they are Debian's unsanitized
# hosts, and a sanitized module takes the sanitizer runtime from its host, so none can load it.
# So is the editor binary's valgrind run, which cannot watch a sanitized process.
# Reports go to files, because some tests capture stderr around the code they run and a report
# written there would be lost.
run_address_suite() {
    local reports=$base-asan/reports status=0
    rm -rf "$reports" && mkdir -p "$reports"
    (cd "$base-asan" &&
        TESK_SOAK_MINUTES=2 \
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:log_path=$reports/asan \
            LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan:suppressions=$root/tests/sanitizers/ubsan.supp \
            ctest --output-on-failure --parallel "$(nproc)" --exclude-regex 'RunsInJalv|Ardour\.|Lv2Hosts\.(Stereo|Mono)|Lv2Ui\.ClosesWithoutLeaks') || status=$?
    if compgen -G "$reports/*" >/dev/null; then
        cat "$reports"/*
        ((status != 0)) || status=1
    fi
    return "$status"
}

# A fresh corpus each run, seeded with the saved states and with every input that once broke the
# restore; the whole log is kept beside the build and shown when the fuzzer finds something.
run_fuzzer() {
    local corpus=$base-asan/fuzz-corpus log=$base-asan/fuzz.log status=0
    rm -rf "$corpus" && mkdir -p "$corpus"
    ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp \
        "$base-asan/tests/TeskStateFuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$base-asan/" "$corpus" "$root/tests/fixtures" "$root/tests/fuzz/regressions" >"$log" 2>&1 ||
        status=$?
    rm -rf "$corpus"
    if ((status != 0)); then
        cat "$log"
        return "$status"
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log"
}

run_thread_test() {
    (cd "$base-tsan" && ctest --output-on-failure --label-regex sanitizer)
}

timed "AddressSanitizer configure" configure "$base-asan" -DTESK_SANITIZE=ON -DTESK_FUZZ=ON
timed "AddressSanitizer build" cmake --build "$base-asan" --parallel "$(nproc)"
timed "AddressSanitizer test suite" run_address_suite
timed "state fuzzing" run_fuzzer

timed "ThreadSanitizer configure" configure "$base-tsan" -DTESK_SANITIZE_THREAD=ON
timed "ThreadSanitizer build" cmake --build "$base-tsan" --parallel "$(nproc)" --target TeskThreadTests
timed "ThreadSanitizer editor test" run_thread_test
