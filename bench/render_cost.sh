#!/usr/bin/env bash
# What measuring and delivering at a loudness target add to tesk-render's time: renders one file
# plainly with a renderer built without them (BASE), plainly with this one (summary with its
# measurements) and with --target podcast, in turns, and prints the median wall clock and
# processor time of each against the first. With --instructions it counts instructions under
# callgrind instead, in all and on the main thread (the one the others run beside), counts that
# the load of a shared machine does not move.
# Usage: bench/render_cost.sh [--instructions] BASE_RENDER NEW_RENDER INPUT.wav [ROUNDS]
# RENDER_OPTIONS, when set, is passed to all three, e.g. RENDER_OPTIONS="--preset podcast-voice".
set -euo pipefail

instructions=0
if [[ ${1:-} == --instructions ]]; then
    instructions=1
    shift
fi
(($# >= 3)) || { echo "usage: render_cost.sh [--instructions] BASE_RENDER NEW_RENDER INPUT.wav [ROUNDS]" >&2; exit 2; }
base=$1 new=$2 input=$3 rounds=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options=${RENDER_OPTIONS:-}
command_for() {
    case $1 in
        before) echo "$base $input $work/before.wav --force --quiet $options" ;;
        plain) echo "$new $input $work/plain.wav --force --quiet $options" ;;
        target) echo "$new $input $work/target.wav --force --quiet $options --target podcast" ;;
    esac
}

if ((instructions)); then
    command -v valgrind >/dev/null || { echo "render_cost.sh: needs valgrind (apt-get install valgrind)" >&2; exit 1; }
    for kind in before plain target; do
        # shellcheck disable=SC2046
        valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/$kind.out" \
            $(command_for $kind) >/dev/null 2>"$work/$kind.log"
        total=$(grep -o 'Collected : [0-9]*' "$work/$kind.log" | awk '{ print $3 }')
        main=$(for f in "$work/$kind.out"-*; do grep -m1 '^summary:' "$f" | awk '{ print $2 }'; done | sort -rn | head -1)
        echo "$kind $total $main"
    done | awk '{
        if ($1 == "before") { total = $2; main = $3 }
        printf "%-7s %6.3f G instructions (%+.0f %%), main thread %6.3f G (%+.0f %%)\n",
            $1, $2 / 1e9, ($2 / total - 1) * 100, $3 / 1e9, ($3 / main - 1) * 100 }'
    exit 0
fi

for ((round = 0; round < rounds; ++round)); do
    for kind in before plain target; do
        # shellcheck disable=SC2046
        /usr/bin/time -f "$kind %e %U %S" -a -o "$work/times" $(command_for $kind) >/dev/null 2>&1
    done
done
awk '
    function median(list, n,    i, j, t) {
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { n[$1]++; wall[$1, n[$1]] = $2; cpu[$1, n[$1]] = $3 + $4 }
    END {
        split("before plain target", kinds, " ")
        for (k = 1; k <= 3; ++k) {
            kind = kinds[k]
            for (i = 1; i <= n[kind]; ++i) { w[i] = wall[kind, i]; c[i] = cpu[kind, i] }
            mw = median(w, n[kind]); mc = median(c, n[kind])
            if (kind == "before") { bw = mw; bc = mc }
            printf "%-7s wall %6.2f s (%+.0f %%)  processor %6.2f s (%+.0f %%)  rounds %d\n",
                kind, mw, (mw / bw - 1) * 100, mc, (mc / bc - 1) * 100, n[kind]
        }
    }' "$work/times"
uptime
