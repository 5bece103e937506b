#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test, then builds
# the Debian package and checks it installed on this machine and removed again, then the sanitizer
# and fuzzing stages, the x86-64 build of the plain lanes, and the arm64 cross-build with its tests
# under qemu, which runs beside the stages after the suite (TESK_SKIP_PACKAGE=1,
# TESK_SKIP_SANITIZERS=1, TESK_SKIP_PORTABLE=1 and TESK_SKIP_ARM64=1 leave those out).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
start=$SECONDS
bash "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure --parallel "$(nproc)")
echo "test: build and test suite took $((SECONDS - start)) s"

# The arm64 stage is mostly emulated tests that wait on one another, so it runs beside the stages
# below instead of after them; its report follows theirs.
arm64_log=$build_dir/arm64-stage.log
arm64_pid=
if [[ "${TESK_SKIP_ARM64:-0}" != 1 ]]; then
    (
        start=$SECONDS
        status=0
        bash "$root/scripts/arm64-tests.sh" "$build_dir" || status=$?
        echo "test: arm64 stage took $((SECONDS - start)) s"
        exit "$status"
    ) >"$arm64_log" 2>&1 &
    arm64_pid=$!
fi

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
if [[ "${TESK_SKIP_PORTABLE:-0}" != 1 ]]; then
    start=$SECONDS
    bash "$root/scripts/portable-tests.sh"
    echo "test: portable stage took $((SECONDS - start)) s"
fi

if [[ -n "$arm64_pid" ]]; then
    status=0
    wait "$arm64_pid" || status=$?
    cat "$arm64_log"
    exit "$status"
fi
