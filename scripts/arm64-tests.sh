#!/usr/bin/env bash
# The arm64 stage of the test command, under qemu-user on this x86-64 machine:
#   1. the cross-build and the arm64 package (scripts/cross-arm64.sh), whose unpacked tree is
#      checked as an arm64 host would read it;
#   2. the DSP core's unit tests, the lane types against the scalar code, and the whole
#      golden-render table, compared with the same tests/golden/renders.txt as on x86-64, in
#      parallel shards;
#   3. the arm64 tesk-render on speech and a drum loop, mono and stereo, both banks, a factory
#      preset and a 96 kHz input at block 64, each result compared bit for bit with the x86-64
#      tesk-render's.
# Usage: arm64-tests.sh X86_BUILD_DIR (a build folder whose tesk-render and tesk-drumloop are built);
# TESK_JOBS sets how many shards and compilers run at once (default: one per core).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
x86_dir=$(cd "$1" && pwd)
arm_dir=${TESK_ARM64_BUILD_DIR:-$root/build-arm64}
jobs=${TESK_JOBS:-$(nproc)}
emulator=(qemu-aarch64 -L /)

# The DSP core's own test program (no GUI): its unit tests in shards, and its golden-render tests
# each in a process of their own.
golden_tests=(SteadySettingsAreBitIdenticalToTheirFingerprints MovingKnobsAndSwitchesAreBitIdenticalToTheirFingerprints
    ExtremeRatesAreBitIdenticalToTheirFingerprints MonoTracksAreBitIdenticalToTheirFingerprints)

# The step's own status, also where it fails, after its timing line.
timed() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    echo "arm64: $name took $((SECONDS - start)) s"
    return "$status"
}

# Each golden-render test is one loop over its part of the table and the longest part of the
# stage, so each runs in a process of its own; gtest's sharding spreads the DSP tests over the
# cores left. A process's log is shown only when it fails.
logs=$arm_dir/arm64-tests
pids=()
names=()
start_tests() {
    local name=$1
    shift
    (cd "$arm_dir/tests" && env "$@" "${emulator[@]}" ./TeskCoreTests --gtest_brief=1 >"$logs/$name.log" 2>&1) &
    pids+=($!)
    names+=("$name")
}

run_tests() {
    local failed=0 shards=$((jobs > 5 ? jobs - 4 : 1)) golden i differing
    rm -rf "$logs" && mkdir -p "$logs"
    for golden in "${golden_tests[@]}"; do start_tests "$golden" GTEST_FILTER="GoldenRender.$golden"; done
    for ((i = 0; i < shards; i++)); do
        start_tests "dsp-$i" GTEST_FILTER="-GoldenRender.*" GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i
    done
    ("${emulator[@]}" "$arm_dir/tests/TeskLaneBits" >"$logs/lane-bits.log" 2>&1) &
    pids+=($!)
    names+=(lane-bits)
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || { failed=$((failed + 1)); cat "$logs/${names[$i]}.log"; }
    done
    differing=$(cat "$logs"/*.log | grep -c '^[^ ]*: [0-9a-f]\{16\} meters=.* instead of ' || true)
    echo "arm64: $differing golden renders differ from tests/golden/renders.txt; $failed of ${#pids[@]} test processes failed"
    ((failed == 0))
}

# Each case: name, input, tesk-render's settings. The inputs are made here once, by x86-64 tools,
# so that both renderers read the same file.
render_cases=(
    "speech-voice|speech.wav|--mode voice --set voice_deess=60 --set voice_character=25"
    "speech-podcast-preset|speech.wav|--preset Podcast%Voice"
    "speech-96k-stereo-block64|speech-96k.wav|--mode voice --set voice_transient=100 --set voice_character=55 --set voice_output=-6 --block 64"
    "drums-pulse|drums.wav|--mode pulse --set pulse_character=100 --set pulse_transient=30"
    "drums-glue-preset|drums.wav|--preset Drum%Bus%Glue --block 333"
)

compare_renders() {
    local work=$arm_dir/arm64-renders differing=0 entry name input settings args
    rm -rf "$work" && mkdir -p "$work"
    ffmpeg -loglevel error -i /usr/share/sounds/alsa/Front_Left.wav -i /usr/share/sounds/alsa/Front_Center.wav \
        -i /usr/share/sounds/alsa/Front_Right.wav -filter_complex concat=n=3:v=0:a=1 "$work/speech.wav"
    ffmpeg -loglevel error -i "$work/speech.wav" -ac 2 -ar 96000 -c:a pcm_f32le "$work/speech-96k.wav"
    "$x86_dir/tools/tesk-drumloop" "$work/drums.wav"
    for entry in "${render_cases[@]}"; do
        IFS='|' read -r name input settings <<<"$entry"
        read -ra args <<<"$settings"
        args=("${args[@]//%/ }")
        HOME=$work "$x86_dir/tools/tesk-render" --quiet --float "$work/$input" "$work/$name.x86.wav" "${args[@]}"
        HOME=$work "${emulator[@]}" "$arm_dir/tools/tesk-render" --quiet --float "$work/$input" "$work/$name.arm64.wav" "${args[@]}"
        if cmp -s "$work/$name.x86.wav" "$work/$name.arm64.wav"; then
            echo "arm64: $name: bit for bit the x86-64 render"
        else
            echo "arm64: $name: differs from the x86-64 render"
            differing=$((differing + 1))
        fi
    done
    echo "arm64: $differing of ${#render_cases[@]} tesk-render results differ from x86-64"
    ((differing == 0))
}

# The package cannot be installed on this machine; unpacked, its tree is read as an arm64 host
# reads the system's: lilv finds the bundle under the arm64 library path with its presets, the
# VST3 bundle holds the arm64 binary, and the packaged tesk-render runs.
check_package() {
    local tree=$arm_dir/arm64-package info help
    rm -rf "$tree" && dpkg-deb -x "$deb" "$tree"
    info=$(env -u LV2_PATH LV2_PATH="$tree/usr/lib/aarch64-linux-gnu/lv2" HOME="$tree" lv2info "$uri" 2>&1) ||
        { echo "arm64: lv2info cannot find $uri in the package: $info"; return 1; }
    grep -q "Binary: *file://$tree/usr/lib/aarch64-linux-gnu/lv2/tesk-dynamics\.lv2/tesk-dynamics\.so$" <<<"$info" &&
        grep -q "Podcast Voice" <<<"$info" ||
        { echo "arm64: the package's LV2 bundle is not where lilv looks, or has no presets: $info"; return 1; }
    local binary
    for binary in tesk-dynamics.so tesk-dynamics-ui.so; do
        [[ $(file -b "$tree/usr/lib/aarch64-linux-gnu/lv2/tesk-dynamics.lv2/$binary") == *"ARM aarch64"* ]] ||
            { echo "arm64: the package's LV2 $binary is not an arm64 binary"; return 1; }
    done
    [[ $(file -b "$tree/usr/lib/vst3/TESK Dynamics.vst3/Contents/aarch64-linux/TESK Dynamics.so") == *"ARM aarch64"* ]] ||
        { echo "arm64: the package has no arm64 VST3 binary"; return 1; }
    help=$(HOME="$tree" "${emulator[@]}" "$tree/usr/bin/tesk-render" --help) && grep -q '^Usage: tesk-render' <<<"$help" ||
        { echo "arm64: the packaged tesk-render does not run"; return 1; }
    echo "arm64: $(basename "$deb") holds the bundles under the arm64 paths and a working tesk-render"
}

uri=https://tesk-dynamics.audio/plugins/dynamics
start=$SECONDS
deb=$(bash "$root/scripts/cross-arm64.sh")
echo "arm64: cross-build and package took $((SECONDS - start)) s"
status=0
timed "package contents" check_package || status=1
timed "NEON in the hot loops" bash "$root/tests/arch/neon_kernels.sh" || status=1
timed "DSP and golden-render tests under qemu" run_tests || status=1
timed "tesk-render against x86-64" compare_renders || status=1
exit "$status"
