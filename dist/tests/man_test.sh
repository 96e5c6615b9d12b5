#!/usr/bin/env bash
# Renders each man page as man shows it at 80 columns and fails on what a
# reader would see broken: a warning of man or groff, a stray double quote
# (an odd number on one line), a tag whose brackets do not close on its own
# line (a tag broken over two lines), or a line that starts with the rest
# of an option ("name] ...").
#   man_test.sh <source dir>
set -euo pipefail
source="$1"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
export LC_ALL=C.UTF-8 MANWIDTH=80

for page in "$source"/dist/man/*.1; do
  name="$(basename "$page")"
  warnings="$(man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$name: man warns: $warnings"
  text="$(man -l "$page" 2>/dev/null)"
  [ -n "$text" ] || fail "$name renders nothing"
  grep -q '^BEFEHLE' <<<"$text" || fail "$name has no section BEFEHLE"
  while IFS= read -r line; do
    quotes="${line//[^\"]/}"
    ((${#quotes} % 2 == 0)) || fail "$name: stray quote: $line"
    if [[ $line =~ ^\ {7}[^\ ] ]]; then
      opening="${line//[^\[]/}" closing="${line//[^\]]/}"
      [ ${#opening} -eq ${#closing} ] || fail "$name: tag broken over lines: $line"
    fi
    if [[ $line =~ ^\ *[^\ \[]*\] ]]; then fail "$name: line starts inside brackets: $line"; fi
  done <<<"$text"
done
[ $status -eq 0 ] && echo "man pages: all checks passed"
exit $status
