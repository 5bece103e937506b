#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the command-line tools need.
# Idempotent: asks apt only when something is missing, and says nothing when all is there.
set -euo pipefail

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
    # a real LV2 host on a JACK server with the dummy backend
    jalv jackd2
    # simple LV2 hosts that render a file with settings given as control ports; x42's nodelay,
    # whose output is known, holds the host scripts to what the hosts do; sox writes their files
    lv2file lv2proc ecasound x42-plugins sox
    # Debian's DAW, run headless (ardour7-lua on its Dummy backend): the factory presets chosen in
    # it, bounced and compared with tesk-render
    ardour
    # sanitizer builds and the libFuzzer target
    clang-14 libclang-rt-14-dev
    # the standalone window tests: a virtual display, window lookup and screenshots, and a
    # desktop that publishes a scale (XSETTINGS)
    xvfb x11-utils imagemagick xsettingsd
    # real speech recordings used by the signal-chain tests
    alsa-utils
    # the Debian package: tesk-render's manual page from its --help, and the package checks
    help2man lintian man-db
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
