#!/usr/bin/env bash
# Checks the LV2 bundle as a host sees it: lilv finds the plug-in under our URI with its
# latency port, and the generated Turtle declares every parameter with its range and default.
set -euo pipefail

bundle_dir=$1
uri=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ -f "$bundle_dir/manifest.ttl" ]] || fail "no manifest.ttl in $bundle_dir"
grep -q "^<$uri>" "$bundle_dir/manifest.ttl" || fail "manifest does not carry $uri"

bundle_parent=$(cd "$bundle_dir/.." && pwd)
info=$(LV2_PATH="$bundle_parent" lv2info "$uri" 2>&1) || fail "lv2info cannot open $uri: $info"
grep -q "^$uri" <<<"$info" || fail "lv2info does not show $uri"
grep -q "Name: *TESK Dynamics" <<<"$info" || fail "lv2info does not show the plug-in name"
grep -q "Has latency: *yes" <<<"$info" || fail "lv2info shows no latency port"

# The single program is the bundle's one preset, which hosts list by its label.
presets=$(awk '/a pset:Preset/ { inPreset = 1 } inPreset && /rdfs:label/ { print; inPreset = 0 }' "$bundle_dir/manifest.ttl")
[[ $(grep -c . <<<"$presets") -eq 1 ]] || fail "expected one preset in manifest.ttl, found: $presets"
grep -q 'rdfs:label "Default"' <<<"$presets" || fail "the preset is not named Default: $presets"

dsp="$bundle_dir/dsp.ttl"
[[ -f "$dsp" ]] || fail "no dsp.ttl"

# id minimum maximum default, in host order
expected="
voice_input -24 24 0
voice_threshold -60 0 -18
voice_ratio 1 20 3
voice_attack 0.1 100 15
voice_release 10 2000 180
voice_character 0 100 0
voice_resonance 0 100 0
voice_deess 0 100 0
voice_deess_sensitivity 0 100 50
voice_deess_focus 850 12000 6500
voice_deess_sharpness 0 100 55
voice_deess_attack 0.2 20 2
voice_deess_release 15 250 65
voice_deess_max 0 18 12
voice_deess_listen 0 1 0
voice_deess_delta 0 1 0
voice_transient -100 100 -100
voice_mix 0 100 100
voice_output -24 24 0
pulse_input -24 24 0
pulse_threshold -60 0 -14
pulse_ratio 1 20 6
pulse_attack 0.1 100 8
pulse_release 10 2000 110
pulse_character 0 100 0
pulse_transient -100 100 -100
pulse_mix 0 100 100
pulse_output -24 24 0
global_bypass 0 1 0
mode 0 1 0"

# JUCE 7 writes the parameters as lv2:Parameter subjects listed under patch:writable.
writable=$(awk '/patch:writable/ { inList = 1; next }
    inList { last = /[;.][ \t]*$/; id = $0; gsub(/[ \t,;.]|plug:/, "", id); print id; if (last) inList = 0 }' "$dsp")

count=0
while read -r id minimum maximum default; do
    [[ -n "$id" ]] || continue
    count=$((count + 1))
    grep -qx "$id" <<<"$writable" || fail "$id is not listed as patch:writable"
    block=$(awk -v subject="plug:$id" '$0 == subject { found = 1 } found { print } found && /^$/ { exit }' "$dsp")
    grep -q "a lv2:Parameter" <<<"$block" || fail "$id is not declared as lv2:Parameter"
    for field in "minimum $minimum" "maximum $maximum" "default $default"; do
        set -- $field
        grep -Eq "lv2:$1 $2[[:space:];.]" <<<"$block" || fail "$id: lv2:$1 is not $2"
    done
done <<<"$expected"

[[ $(grep -c . <<<"$writable") -eq 30 ]] || fail "expected 30 writable parameters, found $(grep -c . <<<"$writable")"
echo "LV2 bundle OK: $uri, $count parameters, latency port present, preset named"
