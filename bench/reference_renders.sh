#!/usr/bin/env bash
# Measures every golden render of this tree against the frozen reference build: the commit whose
# renders were last verified exact, built with this tree's golden-render test as its only
# addition. A change to the sound is held to a bound against that reference, cumulatively, never
# against the commit before it (a bound that resets at every re-record bounds nothing).
#
# The reference is built once in a scratch folder (a few minutes on two cores, mostly the
# framework) and its renders kept there; they are rendered again only when the golden-render test
# changes. This tree's test build (TESK_BUILD_DIR, default build/) is then built and measured
# against them, render by render: the worst five renders and the worst of every setting are
# printed, and the exit status says whether all are inside the bound.
#
# Usage: bench/reference_renders.sh [FILTER]
#   FILTER: a gtest filter among the golden renders (default GoldenRender.*)
#   TESK_REFERENCE_COMMIT  the reference (default 9da5500)
#   TESK_REFERENCE_DIR     the scratch folder (default build-reference/ beside build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}
reference=${TESK_REFERENCE_COMMIT:-9da5500}
scratch=${TESK_REFERENCE_DIR:-$root/build-reference}
filter=${1:-GoldenRender.*}
golden_test=$root/tests/GoldenRenderTest.cpp
# The reference predates the core library: the test renders through its processor instead.
reference_rig=$root/bench/reference/CoreRig.h

commit=$(git -C "$root" rev-parse --verify "$reference^{commit}") || {
    echo "reference_renders: $reference is not in this clone's history" >&2
    exit 2
}

source_dir=$scratch/source
renders=$scratch/renders
# The renders belong to one reference and one version of the test that made them.
stamp="$commit $(cat "$golden_test" "$reference_rig" | sha256sum | cut -d' ' -f1) $filter"

if [[ ! -f $renders/stamp || $(cat "$renders/stamp") != "$stamp" ]]; then
    if [[ ! -f $source_dir/.reference || $(cat "$source_dir/.reference") != "$commit" ]]; then
        rm -rf "$source_dir"
        mkdir -p "$source_dir"
        git -C "$root" archive "$commit" | tar -x -C "$source_dir"
        echo "$commit" >"$source_dir/.reference"
    fi
    cp "$golden_test" "$source_dir/tests/GoldenRenderTest.cpp"
    cp "$reference_rig" "$source_dir/tests/CoreRig.h"

    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    if [[ ! -f $scratch/build/CMakeCache.txt ]]; then
        cmake -S "$source_dir" -B "$scratch/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DTESK_BUILD_BENCHMARKS=OFF >/dev/null
    fi
    echo "reference_renders: building the reference ${commit:0:7}"
    cmake --build "$scratch/build" --parallel "$(nproc)" --target TeskTests >/dev/null

    rm -rf "$renders"
    echo "reference_renders: rendering the golden table with the reference"
    # Its fingerprints are not this tree's, so its own comparison fails; only the renders count.
    TESK_SAVE_RENDERS=$renders "$scratch/build/tests/TeskTests" --gtest_filter="$filter" >"$scratch/save.log" 2>&1 || true
    count=$(find "$renders" -name '*.f32' 2>/dev/null | wc -l)
    ((count > 0)) || {
        echo "reference_renders: the reference saved no renders (see $scratch/save.log)" >&2
        exit 1
    }
    echo "$stamp" >"$renders/stamp"
fi

TESK_BUILD_DIR=$build_dir bash "$root/scripts/build.sh" TeskCoreTests >/dev/null
echo "reference_renders: this tree against ${commit:0:7}"
status=0
TESK_COMPARE_RENDERS=$renders "$build_dir/tests/TeskCoreTests" --gtest_filter="$filter" --gtest_brief=1 \
    >"$scratch/compare.log" 2>&1 || status=$?
grep -v '^worst ' "$scratch/compare.log"
echo "the worst five renders (relative dB, peak dBFS):"
grep '^worst ' "$scratch/compare.log" | sort -k3,3gr | head -5 | cut -d' ' -f2-
exit $status
