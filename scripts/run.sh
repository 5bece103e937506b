#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-ins and installs them for the
# current user, where Linux hosts look for them, installs the command-line renderer, the session
# upgrade and the standalone application, then renders a short demo with the renderer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
# Only what is installed below and what the demo runs: the tests, the hosts they load the bundles
# in and the benchmarks are left to scripts/test.sh.
bash "$root/scripts/build.sh" TeskDynamics_VST3 TeskLv2 TeskDynamics_Standalone TeskRender TeskDrumLoop \
    TeskVst3Presets TeskSessionUpgrade

artefacts="$build_dir/TeskDynamics_artefacts/Release"
install_bundle() {
    local source=$1 destination_dir=$2
    mkdir -p "$destination_dir"
    rm -rf "$destination_dir/$(basename "$source")"
    cp -R "$source" "$destination_dir/"
    echo "installed $destination_dir/$(basename "$source")"
}

install_program() {
    local source=$1 name=$2 bin_dir="$HOME/.local/bin"
    mkdir -p "$bin_dir"
    install -m 755 "$source" "$bin_dir/$name"
    echo "installed $bin_dir/$name"
}

install_bundle "$artefacts/VST3/TESK Dynamics.vst3" "$HOME/.vst3"
# The LV2 bundle of versions up to 0.15.6 (the framework's wrapper) declares the same plug-in: two
# bundles of one URI leave hosts to pick either, so the old one goes.
if [[ -d "$HOME/.lv2/TESK Dynamics.lv2" ]]; then
    rm -rf "$HOME/.lv2/TESK Dynamics.lv2"
    echo "removed the old LV2 bundle $HOME/.lv2/TESK Dynamics.lv2"
fi
install_bundle "$build_dir/formats/lv2/tesk-dynamics.lv2" "$HOME/.lv2"
# VST3 hosts list the factory presets as the plug-in's programs (the LV2 ones are in the bundle).
# Earlier versions copied them as files into the folder where VST3 hosts look for presets, where
# Ardour 7.3 offers them and hangs when one is chosen: those copies go.
vst3_presets="$HOME/.vst3/presets/TESK Dynamics/TESK Dynamics"
for preset in "$build_dir"/presets/vst3/*.vstpreset; do
    copy="$vst3_presets/$(basename "$preset")"
    if [[ -f "$copy" ]]; then
        rm "$copy"
        echo "removed the old factory preset file $copy"
    fi
done
install_program "$build_dir/tools/tesk-render" tesk-render
# Brings Ardour sessions saved with the old LV2 bundle (removed above) to this one.
install_program "$build_dir/tools/session-upgrade/tesk-upgrade-ardour-session" tesk-upgrade-ardour-session
install_program "$artefacts/Standalone/TESK Dynamics" tesk-dynamics
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "note: add $HOME/.local/bin to your PATH to run tesk-render, tesk-dynamics and tesk-upgrade-ardour-session by name" ;;
esac

bash "$root/scripts/demo.sh" "$build_dir/tools" "$build_dir/demo"
