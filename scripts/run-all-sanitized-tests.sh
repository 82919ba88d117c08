#!/usr/bin/env bash
# Builds every test program (and the program and harness the end-to-end tests start) with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them all headless. `make test` runs
# only the window and insights tests so (run-sanitized-tests.sh): every program takes it past
# half an hour on two cores. Shares its build folder with run-sanitized-tests.sh.
#
#   run-all-sanitized-tests.sh [build folder] [all | build | test]   (all: build, then test)
set -euo pipefail
build=${1:-build-asan}
step=${2:-all}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
if [ "$step" != test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DQN_BUILD_TESTS=ON -DQN_SANITIZE=ON
  cmake --build "$build" -j "${JOBS:-$(nproc)}"
fi
[ "$step" = build ] && exit 0
# Qt keeps some allocations to the end of the process on purpose: leaks are not checked.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A merge of a million records (a 37 MiB payload) takes longer in this build than the test's
# client waits for its answer: it runs in the ordinary build only.
exec "$here/run-tests.sh" "$build" -E '^SyncServerBlackBox\.AMillionUnknownDeletedJournalIdsMergeInSeconds$'
