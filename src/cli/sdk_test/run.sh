#!/usr/bin/env bash
# Runs client_test.mjs with the MCP TypeScript SDK, installed from the npm
# registry into the build tree (pinned by package-lock.json).
#   run.sh <pendro-cli> <pendro> <example library> <work dir> [bridge]
set -euo pipefail
cli="$1" host="$2" library="$3" work="$4" mode="${5:-stdio}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  # The registry may answer slowly now and then: try a few times.
  for attempt in 1 2 3; do
    (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) && break
    [ "$attempt" = 3 ] && exit 1
    sleep 5
  done
fi
cp "$here/client_test.mjs" "$work/"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
access="$home/Library/Application Support/Pendro AI Access"
mkdir -p "$access"
: > "$access/enabled"
export HOME="$home"

if [ "$mode" = bridge ]; then
  # The host listens on the default socket and serves the library of the
  # configuration file; the client gives neither --library nor
  # PENDRO_MCP_ACCESS_DIR and reads the same library, so pendro-cli hands
  # over to it.
  mkdir -p "$home/.config/pendro"
  printf 'library = %s\n' "$library" > "$home/.config/pendro/config"
  "$host" serve </dev/null >"$home/host.out" 2>&1 &
  host_pid=$!
  trap 'kill $host_pid 2>/dev/null; wait $host_pid; rm -rf "$home"' EXIT
  for _ in $(seq 100); do grep -q Bereit "$home/host.out" 2>/dev/null && break; sleep 0.1; done
  PENDRO_TEST_BRIDGE=1 node "$work/client_test.mjs" "$cli" "$library"
  grep -q '"client":"sdk-test · pendro-sdk-test 1.0.0"' "$access/access-log.jsonl"
else
  PENDRO_MCP_ACCESS_DIR="$access" node "$work/client_test.mjs" "$cli" "$library"
  grep -q '"client":"sdk-test · pendro-sdk-test 1.0.0"' "$access/access-log.jsonl"
fi
