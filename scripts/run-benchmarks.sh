#!/usr/bin/env bash
# Runs every benchmark program in the build's bench folder, headless, in a throw-away data folder.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
status=0
# The modules the build made: the video and HEIF decoders, the video player and the Exif reader (the
# programs look only beside themselves otherwise).
modules=$(cd "$build/src" && pwd)
export QN_CODECS_MODULE=${QN_CODECS_MODULE:-$modules/libqn_codecs.so}
export QN_PLAYER_MODULE=${QN_PLAYER_MODULE:-$modules/libqn_player.so}
export QN_EXIF_MODULE=${QN_EXIF_MODULE:-$modules/libqn_exif.so}
for b in "$build"/bench/bench_*; do
  # Only the programs: the build also leaves bench_*_autogen folders (searchable, so -x holds).
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$here/test-env.sh" "$b" || status=1
done
exit $status
