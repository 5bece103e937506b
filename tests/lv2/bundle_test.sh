#!/usr/bin/env bash
# Checks the Turtle of our own LV2 bundle as hosts read it: lv2_validate finds no error in it,
# and lv2info shows both plug-ins as a compressor with no required feature, the latency port, the
# controls of tesk-render's parameters (symbol, range, default) in host order, the meters, the
# audio ports of each channel layout, and Default and the factory presets.
set -euo pipefail

bundle_dir=$1
render=$2
stereo_uri=$3
mono_uri=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lv2_validate >/dev/null || fail "lv2_validate is not installed (package lv2-dev)"
command -v sord_validate >/dev/null || fail "sord_validate is not installed (package sordi)"
command -v lv2info >/dev/null || fail "lv2info is not installed (package lilv-utils)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2" "$work/ttl"
cp -R "$bundle_dir" "$work/lv2/"
cp "$bundle_dir"/*.ttl "$work/ttl/"

set +e
report=$(lv2_validate "$work"/ttl/*.ttl 2>&1)
set -e
grep -q "^Found 0 errors" <<<"$report" || { echo "$report" >&2; fail "lv2_validate found errors"; }
! grep -q "^Skipping file $work" <<<"$report" || { echo "$report" >&2; fail "lv2_validate skipped a file of the bundle"; }
! grep -q "^warning:" <<<"$report" || { echo "$report" >&2; fail "lv2_validate warned"; }

# The bundle alone, with the LV2 ontology bundles for the class names.
export LV2_PATH=$work/lv2:/usr/lib/lv2
"$render" --list-params | tail -n +2 | awk '{ print $1 }' >"$work/ids"
"$render" --list-params | tail -n +2 |
    awk '{ for (i = 1; i <= NF; ++i) if ($i == "to") { print $1, $(i - 1), $(i + 1), $(i + 3) } }' >"$work/params"
[[ $(grep -c . "$work/params") -eq 30 ]] || fail "tesk-render lists $(grep -c . "$work/params") parameters, not 30"
{ echo Default; "$render" --list-presets | sed -E 's/ {2,}.*//'; } | sort >"$work/presets"

check_plugin() {
    local uri=$1 channels=$2
    local info
    info=$(lv2info "$uri" 2>&1) || { echo "$info" >&2; fail "lv2info cannot read $uri"; }
    grep -q "Class: *Compressor Plugin" <<<"$info" || fail "$uri is not a compressor in lv2info"
    ! grep -q "Required Features" <<<"$info" || fail "$uri requires features"
    grep -q "Has latency: *yes, reported by port 31" <<<"$info" || fail "$uri reports no latency on port 31"
    grep -q "http://lv2plug.in/ns/ext/state#interface" <<<"$info" || fail "$uri has no state interface"
    grep -q "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" <<<"$info" || fail "$uri has no X11 UI"

    # Port index, symbol, minimum, maximum, default, designation, whether input.
    awk '
        function flush() { if (index_ != "") print index_, symbol, minimum, maximum, default_, designation, direction audio }
        /^\tPort [0-9]+:/ { flush(); index_ = $2; sub(":", "", index_)
                            symbol = minimum = maximum = default_ = designation = direction = "-"; audio = "" }
        /InputPort/ { direction = "in" } /OutputPort/ { direction = "out" } /AudioPort/ { audio = "-audio" }
        /^\t\tSymbol:/ { symbol = $2 } /^\t\tMinimum:/ { minimum = $2 } /^\t\tMaximum:/ { maximum = $2 }
        /^\t\tDefault:/ { default_ = $2 } /^\t\tDesignation:/ { designation = $2 }
        END { flush() }' \
        <<<"$info" >"$work/ports"
    [[ $(grep -c . "$work/ports") -eq $((35 + 2 * channels)) ]] ||
        fail "$uri has $(grep -c . "$work/ports") ports, not $((35 + 2 * channels))"

    # The controls are tesk-render's parameters, in its order, with its ranges and defaults.
    paste -d' ' "$work/params" <(head -30 "$work/ports") | awk -v uri="$uri" '
        function differ(a, b) { return (a - b > 1e-4 || b - a > 1e-4) }
        $1 != $6 || $11 != "in" { print uri ": port " $5 " is " $6 ", not the parameter " $1; bad = 1; next }
        differ($2, $7) || differ($3, $8) || differ($4, $9) {
            print uri ": " $1 " has range " $7 " to " $8 " and default " $9 " where tesk-render has " $2 " to " $3 " and " $4; bad = 1 }
        END { exit bad }' >&2 || fail "the controls of $uri differ from tesk-render's parameters"

    local expected="30 enabled http://lv2plug.in/ns/lv2core#enabled in
31 latency http://lv2plug.in/ns/lv2core#latency out
32 gain_reduction - out
33 input_level - out
34 output_level - out"
    if ((channels == 2)); then
        expected+="
35 in_l http://lv2plug.in/ns/ext/port-groups#left in-audio
36 in_r http://lv2plug.in/ns/ext/port-groups#right in-audio
37 out_l http://lv2plug.in/ns/ext/port-groups#left out-audio
38 out_r http://lv2plug.in/ns/ext/port-groups#right out-audio"
    else
        expected+="
35 in http://lv2plug.in/ns/ext/port-groups#center in-audio
36 out http://lv2plug.in/ns/ext/port-groups#center out-audio"
    fi
    diff <(echo "$expected") <(tail -n +31 "$work/ports" | awk '{ print $1, $2, $6, $7 }') >&2 ||
        fail "the ports after the controls of $uri are not the ones of Ports.h"

    sed -n '/^\tPresets:/,/^$/p' <<<"$info" | sed -E '1s/^\tPresets: *//; s/^[ \t]+//' | grep . | sort >"$work/listed"
    diff "$work/presets" "$work/listed" >&2 || fail "$uri does not list Default and the factory presets"
}

check_plugin "$stereo_uri" 2
check_plugin "$mono_uri" 1
echo "lv2_validate: no errors; lv2info: both plug-ins with 30 controls, latency, meters and $(grep -c . "$work/presets") presets"
