#!/usr/bin/env bash
# Builds every test program (and the program and harness the end-to-end tests start) with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them all headless. `make test` runs
# only the window and insights tests so (run-sanitized-tests.sh): every program takes it past
# half an hour on two cores. Shares its build folder with run-sanitized-tests.sh.
#
#   run-all-sanitized-tests.sh [build folder] [all | build | test]   (all: build, then test)
QN_SANITIZED_PROGRAMS=every exec "$(dirname "$0")/run-sanitized-tests.sh" "$@"
