#!/usr/bin/env bash
# Runs a command with HOME and the XDG folders pointed at a fresh temporary folder,
# headless, so nothing touches the user's real data. The folder is removed afterwards.
set -euo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/quillnest-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
"$@"
