#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it
# under the project's .clang-format; lists every such file.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed" >&2; exit 2; }
# One clang-format per file, on every core; the list comes out sorted.
bad=$(git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -n 8 -P "$(nproc)" sh -c '
    for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh | sort)
[ -z "$bad" ] && exit 0
while IFS= read -r f; do
    echo "not formatted: $f (clang-format -i $f)" >&2
done <<<"$bad"
exit 1
