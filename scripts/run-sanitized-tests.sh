#!/usr/bin/env bash
# Builds every test program, and the program and harness the end-to-end tests start, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test headless there. A use after
# free or undefined behaviour may pass unnoticed in an ordinary build.
# Each program runs as a few processes, each a share of its tests (QN_TEST_SHARDS, default 6):
# starting a sanitized program costs more than most tests take.
#
#   run-sanitized-tests.sh [build folder] [all | build | test]   (all: build, then test)
set -euo pipefail
build=${1:-build-asan}
step=${2:-all}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
if [ "$step" != test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DQN_BUILD_TESTS=ON -DQN_SANITIZE=ON -DQN_TEST_SHARDS="${QN_TEST_SHARDS:-6}"
  cmake --build "$build" -j "${JOBS:-$(nproc)}"
fi
[ "$step" = build ] && exit 0
# Qt keeps some allocations to the end of the process on purpose: leaks are not checked.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A merge of a million records (a 37 MiB payload) takes longer in this build than the test's
# client waits for its answer: it runs in the ordinary build (`make check`).
export GTEST_FILTER='-SyncServerBlackBox.AMillionUnknownDeletedJournalIdsMergeInSeconds'
exec "$here/run-tests.sh" "$build"
