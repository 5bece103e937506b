#!/usr/bin/env bash
# Builds the Debian package build/tesk-dynamics_<version>_<arch>.deb with CPack: the LV2 and VST3
# plug-ins, the standalone application and tesk-render with its manual page. Builds only what the
# package holds, reusing whatever the build folder already has, and prints the package's path.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" TeskDynamics_VST3 TeskLv2 TeskDynamics_Standalone TeskRender \
    TeskVst3Presets TeskPackageFiles >&2

# A package left from an earlier version would be taken for this one.
rm -f "$build_dir"/tesk-dynamics_*.deb
log="$build_dir/package.log"
if ! (cd "$build_dir" && cpack --config CPackConfig.cmake) >"$log" 2>&1; then
    cat "$log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
packages=("$build_dir"/tesk-dynamics_*.deb)
[[ -f "${packages[0]}" ]] || { cat "$log" >&2; echo "package: cpack wrote no package" >&2; exit 1; }
echo "${packages[0]}"
