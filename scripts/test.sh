#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test, then builds
# the Debian package and checks it installed on this machine and removed again, then the sanitizer
# and fuzzing stages (TESK_SKIP_PACKAGE=1 and TESK_SKIP_SANITIZERS=1 leave those out).
# TESK_ARM64_STAGE=1 adds the arm64 cross-build with its tests under qemu, and TESK_PORTABLE_STAGE=1
# the x86-64 build of the plain lanes; both run the golden-render table, which they pass only once
# the signal chain rounds the same on every instruction set, so they are off unless asked for.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
start=$SECONDS
bash "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure --parallel "$(nproc)")
echo "test: build and test suite took $((SECONDS - start)) s"

# On its own, after the suite: while the package is installed, a second copy of the plug-in sits
# under the same URI in the system folders, where the suite's hosts would see it.
if [[ "${TESK_SKIP_PACKAGE:-0}" != 1 ]]; then
    start=$SECONDS
    bash "$root/tests/package_install_test.sh" "$build_dir"
    echo "test: package stage took $((SECONDS - start)) s"
fi

if [[ "${TESK_SKIP_SANITIZERS:-0}" != 1 ]]; then
    start=$SECONDS
    bash "$root/scripts/sanitizers.sh"
    echo "test: sanitizer stages took $((SECONDS - start)) s"
fi

# The same fingerprints from the plain lanes, and from arm64 under qemu, as from SSE2 and AVX.
if [[ "${TESK_PORTABLE_STAGE:-0}" == 1 ]]; then
    start=$SECONDS
    bash "$root/scripts/portable-tests.sh"
    echo "test: portable stage took $((SECONDS - start)) s"
fi

if [[ "${TESK_ARM64_STAGE:-0}" == 1 ]]; then
    start=$SECONDS
    bash "$root/scripts/arm64-tests.sh" "$build_dir"
    echo "test: arm64 stage took $((SECONDS - start)) s"
fi
