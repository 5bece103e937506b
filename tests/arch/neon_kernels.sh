#!/usr/bin/env bash
# Cross-compiles the stages whose hot loops run on lanes for arm64 and shows, from the object
# code, that those loops use NEON's four-lane arithmetic rather than scalar floats: for each hot
# function, its count of vector (v.4s) and scalar (s) float operations, and of fused
# multiply-adds, which must be none. Fails if a hot loop has no vector arithmetic.
# Needs g++-aarch64-linux-gnu and binutils-aarch64-linux-gnu.
# Usage: tests/arch/neon_kernels.sh [-v]   (-v prints each hot loop's disassembly too)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cxx=${CXX_AARCH64:-aarch64-linux-gnu-g++}
objdump=${OBJDUMP_AARCH64:-aarch64-linux-gnu-objdump}

# The hot loops: each stage's kernel as its lane dispatch instantiates it, and the oversampler's.
declare -A hot=(
    [processor/stages/CharacterStage.cpp]='dsp::arch::run<CharacterStage::shapeSteadily'
    [processor/stages/DeEsser.cpp]='dsp::arch::run<DeEsser::process'
    [processor/stages/ResonanceSuppressor.cpp]='dsp::arch::run<ResonanceSuppressor::process'
    [processor/dsp/Oversampler.cpp]='(upDesignedStages|downDesignedStages|upKernel<|downKernel<)'
)

status=0
printf '%-28s %6s %6s %5s  %s\n' source vector scalar fused function
for source in "${!hot[@]}"; do
    object="$out/$(basename "$source" .cpp).o"
    "$cxx" -std=c++17 -O3 -DNDEBUG -ffp-contract=off -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 \
        -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_audio_basics=1 \
        -DJUCE_MODULE_AVAILABLE_juce_dsp=1 -I"$root" -isystem /usr/share/juce/modules \
        -Wall -Wextra -Werror -c "$root/$source" -o "$object"
    "$objdump" -d --no-show-raw-insn -C "$object" > "$object.s"
    awk -v pattern="${hot[$source]}" -v source="$(basename "$source")" -v verbose="${1:-}" '
        function report() {
            if (name == "") return
            printf "%-28s %6d %6d %5d  %s\n", source, vector, scalar, fused, substr(name, 1, 90)
            if (vector == 0 || fused > 0) failed = 1
            found = 1
        }
        /^[0-9a-f]+ <.*>:$/ {
            report()
            name = ""
            if (match($0, pattern)) { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name) }
            vector = scalar = fused = 0
            next
        }
        name != "" {
            if ($0 ~ /\tf(add|sub|mul|div|sqrt|abs|cm[a-z]+)\tv[0-9]+\.4s/) vector++
            else if ($0 ~ /\tf(add|sub|mul|div|sqrt)\ts[0-9]+/) scalar++
            if ($0 ~ /\tf(n?ml[as]|n?madd|n?msub)\t/) fused++
            if (verbose == "-v") print "    " $0
        }
        END { report(); if (! found || failed) exit 1 }
    ' "$object.s" || { echo "neon_kernels.sh: $source has a hot loop without NEON arithmetic, or a fused multiply-add" >&2; status=1; }
done
exit $status
