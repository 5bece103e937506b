#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the command-line tools need; with
# --arm64 also what the arm64 cross-build and its tests under qemu need (scripts/cross-arm64.sh).
# Idempotent: asks apt only when something is missing, and says nothing when all is there.
# Usage: install-deps.sh [--arm64]
set -euo pipefail

cross=0
case "${1:-}" in
    "") ;;
    --arm64) cross=1 ;;
    *) echo "usage: install-deps.sh [--arm64]" >&2; exit 2 ;;
esac

packages=(
    # toolchain
    cmake ninja-build g++ pkg-config
    # JUCE 7.0.5 modules, CMake config and juceaide; Debian strips the bundled codecs,
    # so the system libraries below are linked instead
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    # tesk-render's loudness, loudness range and true-peak meter (EBU R128 / BS.1770)
    libebur128-dev
    # tesk-render's Ogg Vorbis, Opus and MP3 files, read and written
    libsndfile1-dev
    # tesk-render's resampling of results to another sample rate (--rate, Opus, MP3)
    libsoxr-dev
    # tesk-render's tags (--tag): ID3v2, Vorbis comments and RIFF INFO
    libtag1-dev
    # tests and benchmarks; ffmpeg's meter and ffprobe check tesk-render's files independently
    googletest libgtest-dev libbenchmark-dev ffmpeg
    # LV2 checks: lv2info, lv2_validate and the LV2 spec bundles, and sord_validate that
    # lv2_validate runs
    lilv-utils lv2-dev sordi
    # the LV2 tests' own lilv hosts: states and presets as hosts save and apply them
    liblilv-dev
    # a real LV2 host on a JACK server with the dummy backend
    jalv jackd2
    # simple LV2 hosts that render a file with settings given as control ports; x42's nodelay,
    # whose output is known, holds the host scripts to what the hosts do; sox writes their files
    lv2file lv2proc ecasound x42-plugins sox
    # Debian's DAW, run headless (ardour7-lua on its Dummy backend): the factory presets chosen in
    # it, bounced and compared with tesk-render, and a session saved with 0.15.6 reopened; python3
    # compares that test's bounces
    ardour python3
    # sanitizer builds and the libFuzzer target
    clang-14 libclang-rt-14-dev
    # the standalone window tests: a virtual display, window lookup and screenshots, and a
    # desktop that publishes a scale (XSETTINGS)
    xvfb x11-utils imagemagick xsettingsd
    # the LV2 editor in jalv.gtk3: a knob turned with the mouse
    xdotool
    # real speech recordings used by the signal-chain tests
    alsa-utils
    # the Debian package: tesk-render's manual page from its --help, and the package checks
    help2man lintian man-db
)

# The arm64 cross-build: Debian's cross compiler, qemu-user for the programs the build and the tests
# run, and the libraries above as multiarch :arm64 packages (each the same version as its amd64
# twin, so apt may upgrade an amd64 one to match). The framework stays the host's: its
# modules are sources and its CMake config is architecture-free, and juce-modules-source:arm64
# cannot be installed beside the amd64 one (apt removes it, with libwebkit2gtk-4.0-dev).
cross_packages=(g++-aarch64-linux-gnu qemu-user)
arm64_libraries=(
    libc6 libstdc++6
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libsleef-dev libebur128-dev libsndfile1-dev libsoxr-dev libtag1-dev
    libgtest-dev liblilv-dev
)
if ((cross)); then
    packages+=("${cross_packages[@]}")
    for library in "${arm64_libraries[@]}"; do packages+=("$library:arm64"); done
fi

# A name without an architecture is the build machine's package (or an architecture-free one),
# also where the arm64 twin is installed beside it.
native=$(dpkg --print-architecture)
installed() {
    local name=${1%%:*} arch=${1#*:}
    [[ "$arch" == "$1" ]] && arch=$native
    dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
        grep -Eqx "($arch|all) install ok installed"
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done

((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ((cross)) && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
