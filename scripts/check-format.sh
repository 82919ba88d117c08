#!/usr/bin/env bash
# Checks that every C++ source and header of the project is laid out as .clang-format says.
# Run by `make test`; prints each file that differs (and how to fix it) and exits 1.
#
#   check-format.sh          check
#   check-format.sh --fix    rewrite the files that differ in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" -i
    exit 0
fi
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" sh -c \
    'for f; do "$0" --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$formatter" | sort)
if [ -n "$differ" ]; then
    echo "These files differ from .clang-format (scripts/check-format.sh --fix rewrites them):"
    echo "$differ" | sed 's/^/  /'
    exit 1
fi
