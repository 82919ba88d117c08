#!/usr/bin/env bash
# Runs every benchmark program in the build's bench folder, headless, in a throw-away data folder.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
status=0
# The video and HEIF decoders the build made (the programs look only beside themselves otherwise).
export QN_CODECS_MODULE=${QN_CODECS_MODULE:-$(cd "$build/src" && pwd)/libqn_codecs.so}
for b in "$build"/bench/bench_*; do
  # Only the programs: the build also leaves bench_*_autogen folders (searchable, so -x holds).
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$here/test-env.sh" "$b" || status=1
done
exit $status
