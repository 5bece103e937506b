#!/usr/bin/env bash
# Builds the Debian package (or takes the one given), checks it with lintian, installs it on this
# machine and checks it as a host, a shell and a user see it: lv2info finds both plug-ins and the
# editor in /usr/lib/lv2 with no LV2_PATH, the framework's VST3 host finds it in /usr/lib/vst3, tesk-render
# and tesk-upgrade-ardour-session run from the PATH and have manual pages, the menu entry points at
# what was installed. Then it purges the package and checks that none of its files is left and
# that the machine has exactly the packages it had before, also when a check fails on the way.
# Needs root. Usage: package_install_test.sh BUILD_DIR [PACKAGE.deb]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
deb=${2:-}
package=tesk-dynamics
uri=https://tesk-dynamics.audio/plugins/dynamics
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
config=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build_dir/CMakeCache.txt")
host_test="$build_dir/tests/TeskHostTest_artefacts/$config/TeskHostTest"
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "installing a package needs root"
[[ -x "$host_test" ]] || fail "build TeskHostTest first ($host_test)"
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
[[ -z "$status" || "$status" == *not-installed ]] ||
    fail "$package is already on this machine ($status); the test would remove it: apt-get purge $package first"
[[ -n "$version" ]] || fail "no project version in $build_dir/CMakeCache.txt"
[[ -n "$deb" ]] || deb=$(TESK_BUILD_DIR="$build_dir" bash "$root/scripts/package.sh")
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
[[ "$(basename "$deb")" == "${package}_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "unexpected package name $(basename "$deb")"

work=$(mktemp -d)
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort; }
installed_packages >"$work/before"

# Whatever happens, the package and anything apt brought in for it leave again.
cleanup() {
    local status=$?
    set +e
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv not-installed; then
        dpkg --purge "$package" >/dev/null 2>&1
    fi
    installed_packages >"$work/after"
    mapfile -t pulled_in < <(comm -13 "$work/before" "$work/after")
    if ((${#pulled_in[@]} > 0)); then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${pulled_in[@]}" >/dev/null 2>&1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# lintian: no errors; warnings are shown and kept (see README).
lintian "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

# dpkg-shlibdeps must have run: the C library is never named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libasound2 libfreetype6 libx11-6; do
    grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get cannot install $deb"; }
dpkg-query -L "$package" | grep -vx '/\.' | sort >"$work/files"

# A home without ~/.lv2 or ~/.vst3, in case this user has the plug-ins there from scripts/run.sh.
mkdir "$work/home"
info=$(env -u LV2_PATH HOME="$work/home" lv2info "$uri" 2>&1) || fail "lv2info cannot find $uri: $info"
grep -Eq "^\s+Binary: +file:///usr/lib/lv2/tesk-dynamics\.lv2/tesk-dynamics\.so$" <<<"$info" ||
    fail "lv2info does not find the plug-in in /usr/lib/lv2: $info"
grep -q "Name: *TESK Dynamics" <<<"$info" || fail "lv2info shows no plug-in name: $info"
grep -q "Podcast Voice" <<<"$info" || fail "lv2info lists no factory presets: $info"
grep -Eq "^\s+Binary: +file:///usr/lib/lv2/tesk-dynamics\.lv2/tesk-dynamics-ui\.so$" <<<"$info" ||
    fail "lv2info does not find the editor's binary in the bundle: $info"
mono=$(env -u LV2_PATH HOME="$work/home" lv2info "$uri-mono" 2>&1) || fail "lv2info cannot find $uri-mono: $mono"
grep -q "Podcast Voice" <<<"$mono" || fail "the mono plug-in lists no factory presets: $mono"
# VST3 hosts list the factory presets as the plug-in's programs. The preset files are for hosts
# that import one, outside the folders where VST3 hosts look for presets: Ardour 7.3 offers
# every file there and hangs when one is chosen.
[[ -f "/usr/share/tesk-dynamics/vst3-presets/Podcast Voice.vstpreset" ]] ||
    fail "the VST3 factory preset files are not in /usr/share/tesk-dynamics/vst3-presets"
grep -q '^/usr/share/vst3/presets' "$work/files" && fail "the package puts preset files where Ardour 7.3 offers them"

"$host_test" --installed /usr/lib/vst3 "$version" --gtest_brief=1 ||
    fail "the framework's VST3 host does not find the installed plug-in"

[[ "$(command -v tesk-render)" == /usr/bin/tesk-render ]] || fail "tesk-render is not /usr/bin/tesk-render"
help=$(HOME="$work/home" tesk-render --help) || fail "tesk-render --help fails"
grep -q "^Usage: tesk-render INPUT OUTPUT" <<<"$help" || fail "tesk-render --help shows no usage: $help"
HOME="$work/home" tesk-render --quiet /usr/share/sounds/alsa/Front_Center.wav "$work/rendered.wav" \
    >"$work/render.log" 2>&1 || { cat "$work/render.log"; fail "the installed tesk-render cannot render a file"; }
[[ -s "$work/rendered.wav" ]] || fail "the installed tesk-render wrote nothing"

[[ "$(man -w tesk-render)" == /usr/share/man/man1/tesk-render.1.gz ]] || fail "man finds no page for tesk-render"
page=$(MANWIDTH=100 man -P cat tesk-render 2>&1) || fail "man tesk-render fails: $page"
grep -q "tesk-render - run audio files through the TESK Dynamics plug-in" <<<"$page" ||
    fail "the manual page has no NAME line: $page"
grep -q -- "--list-params" <<<"$page" || fail "the manual page lacks the options of --help: $page"
man -w tesk-dynamics >/dev/null || fail "man finds no page for tesk-dynamics"

# The session upgrade, with its page, on a session of none of our plug-ins: left as it is.
[[ "$(command -v tesk-upgrade-ardour-session)" == /usr/bin/tesk-upgrade-ardour-session ]] ||
    fail "tesk-upgrade-ardour-session is not /usr/bin/tesk-upgrade-ardour-session"
help=$(tesk-upgrade-ardour-session --help) || fail "tesk-upgrade-ardour-session --help fails"
grep -q "^Usage: tesk-upgrade-ardour-session SESSION_FOLDER_OR_.ardour_FILE" <<<"$help" ||
    fail "tesk-upgrade-ardour-session --help shows no usage: $help"
mkdir -p "$work/session"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Session version="7002" name="session">\n</Session>\n' \
    >"$work/session/session.ardour"
cp "$work/session/session.ardour" "$work/session.before"
tesk-upgrade-ardour-session "$work/session" >"$work/upgrade.log" 2>&1 ||
    { cat "$work/upgrade.log"; fail "the installed tesk-upgrade-ardour-session fails on a session"; }
cmp -s "$work/session/session.ardour" "$work/session.before" || fail "the session upgrade changed a session without our plug-in"
[[ "$(man -w tesk-upgrade-ardour-session)" == /usr/share/man/man1/tesk-upgrade-ardour-session.1.gz ]] ||
    fail "man finds no page for tesk-upgrade-ardour-session"
page=$(MANWIDTH=100 man -P cat tesk-upgrade-ardour-session 2>&1) || fail "man tesk-upgrade-ardour-session fails: $page"
grep -q "tesk-upgrade-ardour-session - bring Ardour sessions saved with TESK Dynamics 0.15.6" <<<"$page" ||
    fail "the session upgrade's manual page has no NAME line: $page"
grep -q -- "--version" <<<"$page" || fail "the session upgrade's manual page lacks the options of --help: $page"

desktop=/usr/share/applications/tesk-dynamics.desktop
[[ -f "$desktop" ]] || fail "no menu entry $desktop"
program=$(sed -n 's/^Exec=//p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ "$(command -v "$program")" == /usr/bin/tesk-dynamics && -x /usr/bin/tesk-dynamics ]] ||
    fail "the menu entry runs '$program', which is not the installed standalone"
identify -format '%wx%h' "/usr/share/icons/hicolor/256x256/apps/$icon.png" | grep -qx 256x256 ||
    fail "no 256 x 256 icon named '$icon'"
[[ -s /usr/share/doc/$package/copyright ]] || fail "no copyright file"

# Purge, then nothing of the package may be left: a path may stay only as a folder that another
# package still has files in.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get cannot purge $package"; }
left=()
while IFS= read -r path; do
    [[ -e "$path" || -L "$path" ]] || continue
    [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$work/files"
((${#left[@]} == 0)) || fail "left after purging: ${left[*]}"
checked=$(grep -c . "$work/files")
echo "package install test OK: $(basename "$deb") installed, found by lv2info and the VST3 host, purged, none of its $checked paths left"
