#!/usr/bin/env bash
# A plug-in binary exports exactly the entry points named, and nothing else a host process could
# bind to instead of its own or another plug-in's:
#   exported_symbols_test.sh BINARY SYMBOL...
set -euo pipefail

binary=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f "$binary" ]] || fail "no binary $binary"

exported=$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort -u)
wanted=$(printf '%s\n' "$@" | sort -u)
extra=$(comm -23 <(echo "$exported") <(echo "$wanted"))
missing=$(comm -13 <(echo "$exported") <(echo "$wanted"))
[[ -z "$missing" ]] || fail "$binary does not export: $missing"
[[ -z "$extra" ]] || fail "$binary exports $(grep -c . <<<"$extra") symbols besides its entry points:
$(head -20 <<<"$extra")"
echo "$binary exports only $*"
