#!/usr/bin/env bash
# Builds the window and insights tests with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them headless. The views are made, replaced and deleted as the user moves through the
# window, and a use after free there may pass unnoticed in an ordinary build.
# With QN_SANITIZED_PROGRAMS=every (run-all-sanitized-tests.sh) it builds and runs every test
# program so, and the program and harness the end-to-end tests start.
#
#   run-sanitized-tests.sh [build folder] [all | build | test]   (all: build, then test)
set -euo pipefail
build=${1:-build-asan}
step=${2:-all}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
every=false
[ "${QN_SANITIZED_PROGRAMS:-}" = every ] && every=true
if [ "$step" != test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DQN_BUILD_TESTS=ON -DQN_SANITIZE=ON
  if $every; then
    cmake --build "$build" -j "${JOBS:-$(nproc)}"
  else
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tests_window tests_insights
  fi
fi
[ "$step" = build ] && exit 0
# Qt keeps some allocations to the end of the process on purpose: leaks are not checked.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A merge of a million records (a 37 MiB payload) takes longer in this build than the test's
# client waits for its answer: it runs in the ordinary build only.
$every && exec "$here/run-tests.sh" "$build" -E '^SyncServerBlackBox\.AMillionUnknownDeletedJournalIdsMergeInSeconds$'
# Only these two programs are built; CTest lists the others as not built.
exec "$here/run-tests.sh" "$build" -E _NOT_BUILT
