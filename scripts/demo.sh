#!/usr/bin/env bash
# Sets everything up, builds pendro in Release mode and runs pendro-cli on the
# bundled example library with AI access switched on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh --target pendro-cli --target pendro_analyze

cli="$PENDRO_BUILD_DIR/src/cli/pendro-cli"
library="$PWD/examples/library"
# A private copy of the example access directory, so the demo's log lines do
# not land in the repository.
access="$(mktemp -d)/Pendro AI Access"
mkdir -p "$access"
cp examples/access/enabled "$access/enabled"
export PENDRO_MCP_ACCESS_DIR="$access"

show() {
  printf '\n$ pendro-cli %s\n' "$*"
  "$cli" --library "$library" "$@" || printf '(exit status %s)\n' "$?"
}

show status
show list
show search Strom
show get 6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42
show deadlines --days 365
show file A3D5E7F9-1B2C-4D6E-8F01-23456789ABCD
printf '\n$ printf ... | pendro-cli mcp --as demo\n'
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"shell","version":"1.0"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_documents","arguments":{"limit":3}}}' \
  | "$cli" --library "$library" mcp --as demo || printf '(exit status %s)\n' "$?"
printf '\nAccess log (%s):\n' "$access/access-log.jsonl"
cat "$access/access-log.jsonl" 2>/dev/null || echo "(empty)"

printf '\n$ pendro_analyze examples/library/Documents/Vertrag\\ Telekom\\ Mobilfunk.pdf   (document understanding)\n'
"$PENDRO_BUILD_DIR/tools/pendro_analyze" "examples/library/Documents/Vertrag Telekom Mobilfunk.pdf" || true
printf '\n$ pendro_analyze --split examples/scan-stack.pdf   (page separation)\n'
"$PENDRO_BUILD_DIR/tools/pendro_analyze" --split examples/scan-stack.pdf || true
