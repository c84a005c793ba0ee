#!/usr/bin/env bash
# Fails when a tracked C++ file drifts from .clang-format (Debian's clang-format).
# With --fix the drifting files are formatted in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
drift=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done
if [ ${#drift[@]} -gt 0 ]; then
    echo "Not formatted as .clang-format says (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
