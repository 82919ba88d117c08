#!/usr/bin/env bash
# Builds the test programs of the threaded parts with ThreadSanitizer and runs their tests of
# threads: the sync server (its socket and worker threads and their calls to the main thread),
# the background pool, the bulk job queue and the thumbnails (the decode queue). Not part of
# `make test`: a third build of the libraries would take CI past half an hour on two cores.
#
# Debian's Qt is not built with ThreadSanitizer, so Qt's own locks are invisible to it. The
# program's hand-offs through Qt tell it of their order (platform/ThreadHandOff); what is left
# unseen lies inside the libraries themselves (Qt, FFmpeg) and is listed, each with its reason,
# in tsan-suppressions.txt.
#
#   run-tsan-tests.sh [build folder] [all | build | test]   (all: build, then test)
set -euo pipefail
build=${1:-build-tsan}
step=${2:-all}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
programs=(tests_platform tests_store tests_sync tests_entrylist)
if [ "$step" != test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    -DQN_BUILD_TESTS=ON -DQN_SANITIZE_THREAD=ON
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${programs[@]}"
fi
[ "$step" = build ] && exit 0
# Some tests start child processes from a program that runs threads: the sanitizer would stop
# the child at its first thread (die_after_fork).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$here/tsan-suppressions.txt"
exec "$here/run-tests.sh" "$build" -E _NOT_BUILT \
  -R '^(BackgroundWork|BulkJobQueue|Thumbnails|ThumbnailLoader|ThumbnailLoaderTest|SyncRoutes|LocalSyncServer[A-Za-z]*|SyncHttpServer)\.'
