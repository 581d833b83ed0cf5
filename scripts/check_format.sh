#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it
# under the project's .clang-format; lists every such file.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed" >&2; exit 2; }
bad=0
while IFS= read -r -d '' f; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f (clang-format -i $f)" >&2
        bad=1
    fi
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
exit $bad
