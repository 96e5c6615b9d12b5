#!/usr/bin/env bash
# Sets everything up, builds pendro in Release mode, builds a library from
# the bundled sample scans with `pendro add`, serves it with `pendro serve`
# and reads it with pendro-cli, in a temporary home so that nothing of yours
# is touched. Ends with `pendro analyze` on an image-only scan and `pendro
# split` on a scanned stack of several documents.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PENDRO_BUILD_DIR="${PENDRO_BUILD_DIR:-build}"
export PENDRO_BUILD_DIR
bash scripts/build.sh --target pendro --target pendro-cli

build="$(cd "$PENDRO_BUILD_DIR" && pwd)"
pendro() { "$build/src/host/pendro" "$@"; }
pendro-cli() { "$build/src/cli/pendro-cli" "$@"; }

# The library and the AI-access directory go to their default places under
# this home; pendro-cli hands `mcp` to `pendro serve` only there (with
# neither --library nor PENDRO_MCP_ACCESS_DIR).
HOME="$(mktemp -d)"
export HOME
unset PENDRO_MCP_ACCESS_DIR
serve_pid=""
cleanup() {
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT

show() {
  printf '\n$ %s\n' "$*"
  "$@" || printf '(exit status %s)\n' "$?"
}

show pendro add examples/scans/*.pdf
show pendro access on
show pendro-cli status
show pendro-cli list
show pendro-cli search Strom
id="$(pendro-cli search Strom | sed -n 's/^- id \([0-9A-F-]*\) .*/\1/p' | head -n 1)"
show pendro-cli get "$id"
show pendro-cli deadlines --days 365
show pendro rename "$id" "Stromrechnung Dezember"

printf '\n$ pendro serve &\n'
"$build/src/host/pendro" serve > "$HOME/serve.out" 2>&1 &
serve_pid=$!
for _ in $(seq 100); do grep -q '^Bibliothek' "$HOME/serve.out" 2>/dev/null && break; sleep 0.1; done
cat "$HOME/serve.out"
show pendro-cli status
printf '\n$ printf ... | pendro-cli mcp --as demo   (answered by pendro serve)\n'
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"shell","version":"1.0"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_documents","arguments":{"limit":3}}}' \
  | pendro-cli mcp --as demo || printf '(exit status %s)\n' "$?"
show pendro log --limit 1
printf '\n$ kill %%1   (SIGTERM)\n'
kill "$serve_pid"
wait "$serve_pid" || true
serve_pid=""
tail -n 1 "$HOME/serve.out"
show pendro-cli status

# Document understanding and page separation, without any library: an
# image-only scan of a receipt, and a stack of an invoice of two pages, a
# receipt with its card slip and a letter, scanned in one go without text
# layer (every page is recognised).
show pendro analyze examples/scanned-receipt.pdf
mkdir -p "$HOME/Teile"
show pendro split examples/scanned-stack.pdf --apply "$HOME/Teile"
show pendro split examples/scanned-stack.pdf --json
