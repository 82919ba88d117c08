#!/usr/bin/env bash
# Runs the tests on a machine starved of time, to show that none depends on how fast it is or
# on what ran before it: everything runs pinned to two cores that CPU-bound processes compete
# for, in three parts.
#   1. the whole suite under CTest (run-tests.sh), as `make check` runs it;
#   2. the sanitized run (run-sanitized-tests.sh: every test under AddressSanitizer and UBSan, as
#      `make test` runs it);
#   3. every test program once whole, in one process, its tests in a shuffled order
#      (--gtest_shuffle; the seed is printed, and --gtest_random_seed=<seed> repeats it).
# The builds are made first, not pinned. Not part of `make test`: it takes a long time.
#
#   run-tests-starved.sh [build folder] [sanitized build folder]
# Environment: QN_STARVED_CORES (the two cores, default the last two), QN_STARVED_HOGS (the
# competing processes, default 4), QN_TEST_JOBS (CTest's parallel tests, default 2), JOBS (build
# jobs), QN_STARVED_PARTS (which parts, default "suite sanitized shuffled").
set -uo pipefail
build=${1:-build}
asan=${2:-build-asan}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cores=${QN_STARVED_CORES:-$(($(nproc) - 2)),$(($(nproc) - 1))}
hogs=${QN_STARVED_HOGS:-4}
parts=${QN_STARVED_PARTS:-suite sanitized shuffled}
export QN_TEST_JOBS=${QN_TEST_JOBS:-2}
jobs=${JOBS:-$(nproc)}

log() { printf '[ starved ] %s\n' "$*"; }
seconds() { date +%s; }
pinned() { taskset -c "$cores" "$@"; }

cd "$root"
started=$(seconds)
case " $parts " in *" suite "*|*" shuffled "*)
  log "building $build"
  cmake --build "$build" -j "$jobs" || exit 1 ;;
esac
case " $parts " in *" sanitized "*)
  log "building $asan"
  JOBS=$jobs "$here/run-sanitized-tests.sh" "$asan" build || exit 1 ;;
esac

# The competition: busy loops on the same two cores, ended (by their ids) however this ends.
hogPids=()
stopHogs() {
  for pid in "${hogPids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait "${hogPids[@]}" 2>/dev/null
  hogPids=()
}
trap stopHogs EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$hogs"); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  hogPids+=("$!")
done
log "tests pinned to cores $cores beside $hogs busy processes"

failed=()
timed() { # name command...
  local name=$1 from
  shift
  from=$(seconds)
  if "$@"; then
    log "$name passed in $(($(seconds) - from)) s"
  else
    log "$name FAILED after $(($(seconds) - from)) s"
    failed+=("$name")
  fi
}

case " $parts " in *" suite "*)
  timed "suite" pinned "$here/run-tests.sh" "$build" ;;
esac
case " $parts " in *" sanitized "*)
  timed "sanitized" pinned "$here/run-sanitized-tests.sh" "$asan" test ;;
esac
case " $parts " in *" shuffled "*)
  for program in "$build"/tests/tests_*; do
    [ -x "$program" ] && [ -f "$program" ] || continue
    timed "$(basename "$program") shuffled" pinned "$here/test-session.sh" "$program" --gtest_shuffle
  done ;;
esac

stopHogs
log "took $(($(seconds) - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  log "failed: ${failed[*]}"
  exit 1
fi
log "all green"
