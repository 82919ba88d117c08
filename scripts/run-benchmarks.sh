#!/usr/bin/env bash
# Runs every benchmark program in the build's bench folder, headless, in a throw-away data folder.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in "$build"/bench/bench_*; do
  # Only the programs: the build also leaves bench_*_autogen folders (searchable, so -x holds).
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$here/test-env.sh" "$b" || status=1
done
exit $status
