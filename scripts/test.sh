#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test, then the
# sanitizer and fuzzing stages (TESK_SKIP_SANITIZERS=1 leaves those out for a quick local run).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESK_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
start=$SECONDS
bash "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure --parallel "$(nproc)")
echo "test: build and test suite took $((SECONDS - start)) s"

if [[ "${TESK_SKIP_SANITIZERS:-0}" != 1 ]]; then
    start=$SECONDS
    bash "$root/scripts/sanitizers.sh"
    echo "test: sanitizer stages took $((SECONDS - start)) s"
fi
