#!/usr/bin/env bash
# Instructions per sample frame of each bench scenario under callgrind, and their ratio to the
# floor's (the framework's two 8x oversamplers, run in the same iterations). Unlike times, these
# counts do not move with the machine's load, so they show what a change did on a shared machine;
# divisions and library calls cost more than their count says, so the times stay the verdict.
# Usage: bench/instructions.sh [BUILD_DIR] [SCENARIO_REGEX]
set -euo pipefail

build_dir=${1:-build}
filter=${2:-.}
bench="$build_dir/bench/TeskBench"
command -v valgrind >/dev/null || { echo "instructions.sh: needs valgrind (apt-get install valgrind)" >&2; exit 1; }

frames=$((48000 * 10))
out=$(mktemp)
trap 'rm -f "$out"' EXIT

printf '%-56s %14s %10s\n' scenario instr/frame x_floor
for scenario in $("$bench" --benchmark_list_tests | grep -E "$filter" | grep -v floor_); do
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --benchmark_min_time=0.001 \
        --benchmark_filter="^${scenario}\$" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk -v frames="$frames" -v name="$scenario" '
        function count(field) { gsub(",", "", field); return field + 0 }
        /TESKDynamicsAudioProcessor::processBlock\(/ { block += count($1) }
        /Oversampler::process(Up|Down)\(/ { lanes += count($1) }
        /juce::dsp::Oversampling<float>::processSamples(Up|Down)\(/ { floor += count($1) }
        END {
            # One iteration renders the scenario and the floor once each; the oversampler alone
            # has no processBlock around it.
            ours = block > 0 ? block : lanes
            printf "%-56s %14.0f %10.3f\n", name, ours / frames, ours / floor
        }'
done
