#!/usr/bin/env bash
# Checks the LV2 bundle as a host sees it: lilv finds the plug-in under our URI with its
# latency port, and the generated Turtle declares every parameter with its range and default.
set -euo pipefail

bundle_dir=$1
uri=$2
render=$3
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

# Every parameter the processor has, as the renderer lists it from the parameter table: id,
# name, "minimum to maximum", step, default, unit. The values themselves are pinned by the
# parameter tests; this checks that the bundle declares each of them as the processor has it.
listed=$("$render" --list-params | awk 'NR > 1 {
    for (i = 3; i <= NF; ++i) if ($i == "to") break
    name = $2; for (k = 3; k < i - 1; ++k) name = name " " $k
    print $1 "\t" name "\t" $(i - 1) "\t" $(i + 1) "\t" $(i + 3) }')
[[ -n "$listed" ]] || fail "$render lists no parameters"

# JUCE 7 writes the parameters as lv2:Parameter subjects listed under patch:writable.
writable=$(awk '/patch:writable/ { inList = 1; next }
    inList { last = /[;.][ \t]*$/; id = $0; gsub(/[ \t,;.]|plug:/, "", id); print id; if (last) inList = 0 }' "$dsp")

count=0
while IFS=$'\t' read -r id name minimum maximum default; do
    count=$((count + 1))
    grep -qx "$id" <<<"$writable" || fail "$id is not listed as patch:writable"
    block=$(awk -v subject="plug:$id" '$0 == subject { found = 1 } found { print } found && /^$/ { exit }' "$dsp")
    grep -q "a lv2:Parameter" <<<"$block" || fail "$id is not declared as lv2:Parameter"
    grep -qF "rdfs:label \"$name\"" <<<"$block" || fail "$id is not labelled \"$name\""
    for field in "minimum $minimum" "maximum $maximum" "default $default"; do
        set -- $field
        declared=$(awk -v key="lv2:$1" '$1 == key { gsub(/[;.]$/, "", $2); print $2 }' <<<"$block")
        awk -v a="$declared" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && d * d < 1e-10) }' \
            || fail "$id: lv2:$1 is ${declared:-missing}, not $2"
    done
done <<<"$listed"

[[ $(grep -c . <<<"$writable") -eq $count ]] || fail "expected $count writable parameters, found $(grep -c . <<<"$writable")"
echo "LV2 bundle OK: $uri, $count parameters, latency port present, preset named"
