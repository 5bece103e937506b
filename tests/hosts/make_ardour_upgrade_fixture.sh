#!/usr/bin/env bash
# Makes tests/fixtures/ardour-session-0.15.6: a session saved by Debian's Ardour 7, headless, with
# the framework's LV2 build on a track at the settings of the folder's settings.txt, and with the
# automation events of its automation.txt if it has one. Only what reopening needs is kept: the
# .ardour file and the plug-in's state folder.
# Usage: make_ardour_upgrade_fixture.sh FRAMEWORK_LV2_BUNDLE [FIXTURE_FOLDER]
set -euo pipefail

bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture=${2:-$here/../fixtures/ardour-session-0.15.6}
fixture=$(cd "$fixture" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (package ardour)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/lv2"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2 TESK_STEP=save TESK_SESSION=$work/upgrade TESK_WORK=$work
export TESK_SETTINGS=$fixture/settings.txt TESK_AUTOMATION=
[[ -f $fixture/automation.txt ]] && TESK_AUTOMATION=$fixture/automation.txt
timeout 120 ardour7-lua "$here/ardour_upgrade.lua" >"$work/save.log" 2>&1 || { tail -n 30 "$work/save.log" >&2; fail "Ardour could not save the session"; }

session=$work/upgrade
[[ -f $session/upgrade.ardour ]] || fail "Ardour saved no session file"
rm -rf "$fixture/session"
mkdir -p "$fixture/session"
cp "$session/upgrade.ardour" "$fixture/session/"
cp -r "$session/plugins" "$fixture/session/"
# Nothing in it may name the folder it was made in.
if grep -rl "$work" "$fixture/session"; then fail "the saved session names $work"; fi
find "$fixture/session" -type f | sort
