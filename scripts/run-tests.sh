#!/usr/bin/env bash
# Runs every test under CTest, headless, inside a private session bus with an unlocked test
# keyring (test-session.sh). Arguments after the build folder go to CTest.
set -euo pipefail
build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
cd "$build"
jobs=${QN_TEST_JOBS:-$(nproc)}
exec "$here/test-session.sh" ctest --output-on-failure --timeout 300 -j "$jobs" "$@"
