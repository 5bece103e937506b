#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-ins and installs them for the
# current user, where Linux hosts look for them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

artefacts="$build_dir/TeskDynamics_artefacts/Release"
install_bundle() {
    local source=$1 destination_dir=$2
    mkdir -p "$destination_dir"
    rm -rf "$destination_dir/$(basename "$source")"
    cp -R "$source" "$destination_dir/"
    echo "installed $destination_dir/$(basename "$source")"
}

install_bundle "$artefacts/VST3/TESK Dynamics.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/TESK Dynamics.lv2" "$HOME/.lv2"
echo "standalone application: $artefacts/Standalone/TESK Dynamics"
