#!/usr/bin/env bash
# A session Debian's Ardour 7 saved with the framework's LV2 build (0.15.6), with an automation lane
# on one of its properties, upgraded by tesk-upgrade-ardour-session and opened headless with only
# our own LV2 bundle on the plug-in path: every one of the 30 controls must read the saved setting
# (the factory preset and the parameters moved after it), and the lane must play on our port. The
# tool must keep the file as it was beside it, and leave an upgraded session as it is.
# Usage: ardour_upgrade_tool_test.sh LV2_BUNDLE TOOL FIXTURE_FOLDER
set -euo pipefail

bundle=$(cd "$1" && pwd)
tool=$2
fixture=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (package ardour)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n "${TESK_KEEP_LOGS:-}" ]] && trap 'cp "$work"/*.log "$work"/*.txt "$TESK_KEEP_LOGS"/ 2>/dev/null; rm -rf "$work"' EXIT

export HOME=$work/home
mkdir -p "$HOME" "$work/lv2"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2
cp -r "$fixture/session" "$work/upgrade"
session=$work/upgrade/upgrade.ardour

# The upgrade, then once more: the second run must find nothing to do.
"$tool" "$work/upgrade" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; fail "the tool failed"; }
cmp -s "$session.0.15.6" "$fixture/session/upgrade.ardour" || fail "the backup is not the session as it was"
cmp -s "$session" "$fixture/session/upgrade.ardour" && fail "the tool left the session as it was: $(cat "$work/tool.log")"
cp "$session" "$work/upgraded.ardour"
"$tool" "$session" >"$work/again.log" 2>&1 || { cat "$work/again.log" >&2; fail "the tool failed on its own result"; }
grep -q "nothing to upgrade" "$work/again.log" || fail "a second run did not say so: $(cat "$work/again.log")"
cmp -s "$session" "$work/upgraded.ardour" || fail "a second run changed the upgraded session"
[[ -e $session.0.15.6.1 ]] && fail "a second run wrote a backup"

# The lane's property and events, and the port our bundle gives that symbol.
read -r automated _ < <(grep -v '^#' "$fixture/automation.txt" | head -n 1)
port=$(grep -h -B1 "lv2:symbol \"$automated\"" "$bundle"/tesk-dynamics.ttl | sed -n 's/.*lv2:index \([0-9]*\).*/\1/p' | head -n 1)
[[ -n $port ]] || fail "the bundle declares no port $automated"
export TESK_STEP=automation TESK_SESSION=$work/upgrade TESK_WORK=$work TESK_AUTOMATION_PORT=$port TESK_AUTOMATION_AT=2
timeout 120 ardour7-lua "$here/ardour_upgrade.lua" >"$work/automation.log" 2>&1 ||
    { tail -n 30 "$work/automation.log" >&2; fail "Ardour could not open the upgraded session"; }
grep -q "corrupted\|double free\|Segmentation\|Aborted" "$work/automation.log" && fail "Ardour crashed"
if grep -q "non-automatable" "$work/automation.log"; then
    grep "non-automatable" "$work/automation.log" >&2
    fail "Ardour ignored automation of the upgraded session"
fi

# The saved settings as our bundle's factory preset holds them, then the settings moved after it;
# what Ardour's controls read against them, and the lane against its events and what it played.
python3 - "$bundle/presets.ttl" "$fixture/settings.txt" "$fixture/automation.txt" "$bundle/tesk-dynamics.ttl" \
    "$work/controls.txt" "$work/automation.txt" <<'PY'
import re, sys

presets, settings_file, automation_file, plugin_ttl, controls_file, automation_report = sys.argv[1:]
problems = []

settings = []
for line in open(settings_file):
    line = line.split("#")[0].strip()
    if line:
        key, value = (part.strip() for part in line.split("=", 1))
        settings.append((key, value))
assert settings[0][0] == "preset", "settings.txt starts with its preset"

text = open(presets).read()
label = re.search(r'rdfs:label "%s" ;' % re.escape(settings[0][1]), text)
assert label, "no preset " + settings[0][1]
block = text[label.end():].split("pset:Preset", 1)[0]
expected = {symbol: float(value) for symbol, value in
            re.findall(r'lv2:symbol "(\w+)" ;\s*pset:value ([-\d.eE+]+)', block)}
for key, value in settings[1:]:
    expected[key] = float(value)

# The automated control reads what its lane plays where the session opens, at its start.
events = [(line.split()[0], float(line.split()[1]), float(line.split()[2])) for line in open(automation_file)
          if line.strip() and not line.startswith("#")]
automated = events[0][0]
expected[automated] = events[0][2]
events = [(seconds, value) for _, seconds, value in events]

indices = {symbol: int(index) for index, symbol in
           re.findall(r'lv2:index (\d+) ;\s*lv2:symbol "(\w+)"', open(plugin_ttl).read())}
read = {}
for line in open(controls_file):
    match = re.match(r"(\d+) .* = (\S+)$", line.strip())
    if match:
        read[int(match.group(1))] = float(match.group(2))
if len(expected) != 30:
    problems.append("the preset holds %d controls, not 30" % len(expected))
for symbol, value in sorted(expected.items(), key=lambda item: indices[item[0]]):
    got = read.get(indices[symbol])
    # A port reads what the plug-in's parameter holds, such as 15.000001 for 15 ms.
    if got is None or abs(got - value) > 1e-4 * max(1.0, abs(value)):
        problems.append("%s (port %d) reads %s, not the saved %g" % (symbol, indices[symbol], got, value))

report = open(automation_report).read()
if "playing = yes" not in report:
    problems.append("the lane does not play")
lane = [(float(s), float(v)) for s, v in re.findall(r"event ([-\d.]+) = (\S+)", report)]
if len(lane) != len(events) or any(abs(a[0] - b[0]) > 1e-3 or abs(a[1] - b[1]) > 1e-4 for a, b in zip(lane, events)):
    problems.append("the lane holds %s, not the recorded %s" % (lane, events))
stopped = float(re.search(r"stopped at = (\S+)", report).group(1))
played = float(re.search(r"played = (\S+)", report).group(1))
(t0, v0), (t1, v1) = events[0], events[-1]
should = v0 + (v1 - v0) * (stopped - t0) / (t1 - t0)
# The port holds the value of the last block before the stop: within a few blocks of the time.
if not (min(v0, v1) <= played <= max(v0, v1)) or abs(played - should) > 0.05:
    problems.append("the port plays %g at %.3f s, where the lane is at %g" % (played, stopped, should))

for problem in problems:
    print("FAIL:", problem)
if problems:
    sys.exit(1)
print("30 controls read the saved settings; the lane plays %g at %.3f s (lane %g)" % (played, stopped, should))
PY
