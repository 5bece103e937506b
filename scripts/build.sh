#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tests, tools) into the build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)"
