#!/usr/bin/env bash
# Renders a file through an LV2 plug-in in one of Debian's command-line LV2 hosts, with control
# ports set as the host's own command line sets them:
#   lv2_host_render.sh HOST URI INPUT OUTPUT BLOCK [SYMBOL=VALUE...]
#   lv2_host_render.sh lv2file URI INPUT OUTPUT BLOCK --preset NAME [SYMBOL=VALUE...]
# HOST is lv2file, lv2proc or ecasound; BLOCK the number of samples the host hands the plug-in
# at a time. INPUT must be a 32-bit float WAV with the plain float header (ecasound reads no
# other); OUTPUT is written as one. The plug-in is found on LV2_PATH, as the hosts find it.
# None of the three compensates a plug-in's latency: the output comes as the plug-in leaves it,
# delayed (measured with x42's nodelay, tests/hosts/lv2_hosts_mechanics_test.sh).
set -euo pipefail

host=$1
uri=$2
input=$3
output=$4
block=$5
shift 5
fail() { echo "FAIL: $*" >&2; exit 1; }

preset=""
if [[ "${1:-}" == "--preset" ]]; then
    [[ "$host" == lv2file ]] || fail "only lv2file applies a preset by name"
    preset=$2
    shift 2
fi
settings=("$@")
for setting in "${settings[@]}"; do
    [[ "$setting" == *=* ]] || fail "'$setting' is not SYMBOL=VALUE"
done

case "$host" in
    lv2file)
        command -v lv2file >/dev/null || fail "lv2file is not installed (package lv2file)"
        args=(-i "$input" -o "$output" -b "$block")
        [[ -n "$preset" ]] && args+=(-P "$preset")
        for setting in "${settings[@]}"; do args+=(-p "${setting%%=*}:${setting#*=}"); done
        # lv2file prints notes on how it maps channels; only its status counts.
        lv2file "${args[@]}" "$uri" >/dev/null
        ;;
    lv2proc)
        command -v lv2proc >/dev/null || fail "lv2proc is not installed (package lv2proc)"
        args=(-n "$block")
        for setting in "${settings[@]}"; do args+=(-c "${setting%%=*}:${setting#*=}"); done
        lv2proc "${args[@]}" -i "$input" -o "$output" "$uri"
        ;;
    ecasound)
        command -v ecasound >/dev/null || fail "ecasound is not installed (package ecasound)"
        command -v lv2info >/dev/null || fail "lv2info is not installed (package lilv-utils)"
        # ecasound takes every input control's value in port order: the defaults, with the
        # settings put in at their symbols.
        info=$(lv2info "$uri") || fail "lv2info cannot read $uri"
        values=$(awk -v settings="${settings[*]}" '
            BEGIN { n = split(settings, list, " "); for (i = 1; i <= n; ++i) { eq = index(list[i], "=")
                    wanted[substr(list[i], 1, eq - 1)] = substr(list[i], eq + 1) } }
            function flush() { if (control && input) { value = (symbol in wanted) ? wanted[symbol] : default_
                                   if (value == "") value = 0; printf "%s%s", sep, value; sep = ","; delete wanted[symbol] } }
            /^\tPort [0-9]+:/ { flush(); control = input = 0; symbol = default_ = "" }
            /ControlPort/ { control = 1 } /InputPort/ { input = 1 }
            /^\t\tSymbol:/ { symbol = $2 } /^\t\tDefault:/ { default_ = $2 }
            END { flush(); for (s in wanted) { print "no input control " s > "/dev/stderr"; exit 1 } }' <<<"$info") ||
            fail "cannot set ${settings[*]} on $uri"
        channels=$(soxi -V1 -c "$input")
        rate=$(soxi -V1 -r "$input")
        # -z:nodb: no double buffering, so the file is read as plainly as the other hosts read it.
        ecasound -q -z:nodb -b:"$block" -f:f32_le,"$channels","$rate" -i "$input" \
            -elv2:"$uri${values:+,$values}" -o "$output" >/dev/null
        ;;
    *)
        fail "unknown host '$host' (lv2file, lv2proc or ecasound)"
        ;;
esac
[[ -s "$output" ]] || fail "$host wrote no output"
