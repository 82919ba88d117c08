#!/usr/bin/env bash
# Runs every test under CTest, headless, inside a private session bus with an unlocked
# test keyring (the passcode store talks to the Secret Service). Arguments after the build
# folder go to CTest.
set -euo pipefail
build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
cd "$build"
jobs=${QN_TEST_JOBS:-$(nproc)}
inner="ctest --output-on-failure --timeout 300 -j $jobs"
for arg in "$@"; do
  inner="$inner $(printf '%q' "$arg")"
done
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  exec "$here/test-env.sh" dbus-run-session -- sh -c \
    'eval "$(printf testpass | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; exec '"$inner"
else
  exec "$here/test-env.sh" sh -c "$inner"
fi
