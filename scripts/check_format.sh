#!/usr/bin/env bash
# Checks that the C++ sources changed on this branch are formatted as
# .clang-format says (clang-format --dry-run -Werror). "Changed" is
# measured against the merge base with origin/main; without that branch
# (a fresh clone without remote, a shallow one) against the previous
# commit; without either, every tracked source is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format fehlt" >&2; exit 1; }

base=
if git rev-parse -q --verify origin/main >/dev/null 2>&1; then
  base=$(git merge-base HEAD origin/main 2>/dev/null || true)
fi
if [ -z "$base" ]; then
  base=$(git rev-parse -q --verify 'HEAD~' 2>/dev/null || true)
fi

if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cc' '*.h')
else
  mapfile -t files < <(git ls-files -- '*.cc' '*.h')
fi
[ "${#files[@]}" -eq 0 ] && exit 0
clang-format --dry-run -Werror "${files[@]}"
