#!/usr/bin/env bash
# Cross-builds everything for arm64 in build-arm64 (the LV2 and VST3 bundles, the standalone
# application, tesk-render and the test programs) with Debian's cross compiler, then the Debian
# package build-arm64/tesk-dynamics_<version>_arm64.deb, checked by lintian. Installs what it needs
# first (scripts/install-deps.sh --arm64). Prints the package's path.
# TESK_ARM64_BUILD_DIR chooses another build folder, TESK_JOBS how many compilers run at once.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_ARM64_BUILD_DIR:-$root/build-arm64}
jobs=${TESK_JOBS:-$(nproc)}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

bash "$root/scripts/install-deps.sh" --arm64

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DTESK_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build_dir" --parallel "$jobs" >&2
cmake --build "$build_dir" --parallel "$jobs" --target TeskPackageFiles >&2

# GCC fuses multiply-adds on arm64 unless told not to, and one fused line anywhere changes a render.
compiles=$(grep -c '"command":' "$build_dir/compile_commands.json")
unfused=$(grep '"command":' "$build_dir/compile_commands.json" | grep -c -- '-ffp-contract=off' || true)
if ((unfused != compiles)); then
    grep '"command":' "$build_dir/compile_commands.json" | grep -v -- '-ffp-contract=off' >&2
    echo "cross-arm64: $((compiles - unfused)) of $compiles compilations may fuse multiply-adds" >&2
    exit 1
fi

# And none in the code itself, intrinsics included: no fused instruction in what ships or is tested.
binaries=("$build_dir"/TeskDynamics_artefacts/Release/{VST3,Standalone}/* "$build_dir/formats/lv2/tesk-dynamics.lv2"
    "$build_dir/tools/tesk-render" "$build_dir/tests/TeskTests"
    "$build_dir/tests/TeskCoreTests" "$build_dir/tests/TeskLaneBits")
while IFS= read -r -d '' binary; do
    fused=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$binary" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' || true)
    ((fused == 0)) || { echo "cross-arm64: $binary has $fused fused multiply-adds" >&2; exit 1; }
done < <(find "${binaries[@]}" -type f \( -name '*.so' -o -perm -u+x \) -print0)

# dpkg-shlibdeps reads the arm64 binaries with the cross objdump and finds their libraries among
# the :arm64 packages.
rm -f "$build_dir"/tesk-dynamics_*.deb
log="$build_dir/package.log"
if ! (cd "$build_dir" && DEB_HOST_ARCH=arm64 cpack --config CPackConfig.cmake) >"$log" 2>&1; then
    cat "$log" >&2
    echo "cross-arm64: cpack failed" >&2
    exit 1
fi
packages=("$build_dir"/tesk-dynamics_*_arm64.deb)
[[ -f "${packages[0]}" ]] || { cat "$log" >&2; echo "cross-arm64: cpack wrote no arm64 package" >&2; exit 1; }

# The same bar as the amd64 package (README): no error and no warning, also with --pedantic.
lintian --pedantic "${packages[0]}" >"$build_dir/lintian.log" 2>&1 || true
if grep -Eq '^[EW]: ' "$build_dir/lintian.log"; then
    cat "$build_dir/lintian.log" >&2
    echo "cross-arm64: lintian reports errors or warnings" >&2
    exit 1
fi
echo "${packages[0]}"
