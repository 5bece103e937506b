#!/usr/bin/env bash
# Validates the bundle's Turtle against the installed LV2 ontologies with lv2_validate.
# JUCE's generator always writes a few statements that the ontologies' domains and ranges
# reject; those are listed below with the reason and tolerated. Any other error fails, and so
# does a known one that goes away (then the list is out of date and must shrink).
set -euo pipefail

bundle_dir=$1
uri=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lv2_validate >/dev/null || fail "lv2_validate is not installed (package lv2-dev)"
command -v sord_validate >/dev/null || fail "sord_validate is not installed (package sordi)"

# message | subject | predicate | object, with the plug-in's URI written as <plugin> and
# blank nodes as _:
known="
Subject not in domain <http://usefulinc.com/ns/doap#Project> | <plugin> | http://usefulinc.com/ns/doap#maintainer | _
Subject not in domain <http://usefulinc.com/ns/doap#Project> | <plugin> | http://usefulinc.com/ns/doap#release | _
Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData> | <plugin>:UI | http://lv2plug.in/ns/lv2core#extensionData | http://lv2plug.in/ns/extensions/ui#noUserResize
Object not in range <http://lv2plug.in/ns/lv2core#Feature> | <plugin>:UI | http://lv2plug.in/ns/lv2core#optionalFeature | http://lv2plug.in/ns/ext/options#interface
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | <plugin>:global_bypass | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | <plugin>:global_bypass | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | <plugin>:mode | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#enumeration
Use of undefined property | _ | <plugin>:Program | 0
Property <<plugin>:Program> has no label | _ | <plugin>:Program | 0"
# Why each is JUCE's and harmless:
# - doap:maintainer and doap:release are written on the plug-in, which is an lv2:Plugin but not
#   declared a doap:Project; hosts read them all the same.
# - the UI lists ui:noUserResize as extension data and options:interface as an optional
#   feature: the UI ontology files them the other way round; hosts ignore both.
# - bool and choice parameters carry lv2:portProperty (toggled, enumeration), which is defined
#   for ports; JUCE writes it on its lv2:Parameter subjects so hosts draw switches and menus.
# - the default state holds the current program under a property of the plug-in's own
#   namespace that no Turtle defines or labels; it is only ever read back by the plug-in.

# lv2_validate passes its arguments on unquoted, so the files are checked from a folder whose
# path has no spaces (the bundle's name has one).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
ttl=("$bundle_dir"/*.ttl)
((${#ttl[@]} > 0)) || fail "no Turtle files in $bundle_dir"
cp "${ttl[@]}" "$work/"
ttl=("$work"/*.ttl)

set +e
report=$(lv2_validate "${ttl[@]}" 2>&1)
status=$?
set -e

found=$(awk -v uri="$uri" '
    function flush() { if (message != "") print message " | " fields[1] " | " fields[2] " | " fields[3]; message = "" }
    function clean(text) {
        gsub(/^[ \t]+|[ \t]+$/, "", text)
        while ((at = index(text, uri)) > 0) text = substr(text, 1, at - 1) "<plugin>" substr(text, at + length(uri))
        if (text ~ /^b[0-9]+$/) text = "_"
        return text
    }
    /^error: / { flush(); message = clean(substr($0, 8)); count = 0; next }
    /^warning: / { flush(); next }
    message != "" && /^[ \t]+[^ \t]/ { fields[++count] = clean($0); if (count == 3) flush(); next }
    END { flush() }' <<<"$report" | sort -u)

grep -q "^Found [0-9]* errors" <<<"$report" || { echo "$report" >&2; fail "lv2_validate did not run"; }
! grep -q "^Skipping file $work" <<<"$report" || { echo "$report" >&2; fail "lv2_validate skipped a file of the bundle"; }
((status == 0)) || [[ -n "$found" ]] || { echo "$report" >&2; fail "lv2_validate failed without naming an error"; }

new=$(comm -23 <(echo "$found") <(grep . <<<"$known" | sort -u))
gone=$(comm -13 <(echo "$found") <(grep . <<<"$known" | sort -u))
if [[ -n "$new" ]]; then
    echo "$report" >&2
    fail "lv2_validate found errors that JUCE's generator does not always write:
$new"
fi
[[ -z "$gone" ]] || fail "these known errors are gone, remove them from the list:
$gone"
echo "lv2_validate: only the $(grep -c . <<<"$found") errors JUCE always writes"
