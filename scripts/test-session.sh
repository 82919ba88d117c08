#!/usr/bin/env bash
# Runs a command as the tests run: headless with a private home (test-env.sh), inside a private
# session bus with an unlocked test keyring (the passcode store talks to the Secret Service).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  exec "$here/test-env.sh" dbus-run-session -- sh -c \
    'eval "$(printf testpass | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; exec "$@"' \
    sh "$@"
else
  exec "$here/test-env.sh" "$@"
fi
