#!/usr/bin/env bash
# Runs browser_test.mjs: Debian's chromium, headless, driven by puppeteer-core
# (installed from the npm registry into the work folder, pinned by
# package-lock.json; it never downloads a browser) against `pendro web` on a
# copy of the example library.
#   run.sh <pendro> <example library> <scanned stack pdf> <work dir> [screenshot dir]
set -euo pipefail
pendro="$1" library="$2" stack="$3" work="$4" shots="${5:-$4/screenshots}"
here="$(cd "$(dirname "$0")" && pwd)"
browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
  echo "chromium fehlt (bash scripts/setup.sh installiert es)" >&2
  exit 1
fi
mkdir -p "$work" "$shots"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  for attempt in 1 2 3; do
    (cd "$work" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null) && break
    [ "$attempt" = 3 ] && exit 1
    sleep 5
  done
fi
cp "$here/browser_test.mjs" "$work/"

home="$(mktemp -d)"
web_pid=
cleanup() {
  if [ -n "$web_pid" ]; then kill "$web_pid" 2>/dev/null || true; wait "$web_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
cp -r "$library" "$home/library"
mkdir -p "$home/access" "$home/run"
export HOME="$home" TZ=Europe/Berlin PENDRO_MCP_ACCESS_DIR="$home/access" XDG_RUNTIME_DIR="$home/run"
"$pendro" --library "$home/library" web </dev/null >"$home/web.out" 2>"$home/web.err" &
web_pid=$!
for _ in $(seq 100); do grep -q '^Bibliothek: ' "$home/web.out" 2>/dev/null && break; sleep 0.1; done
url="$(head -n 1 "$home/web.out")"
case "$url" in http://127.0.0.1:*/\?token=*) ;; *) echo "pendro web gab keine Adresse aus: $(cat "$home/web.out" "$home/web.err")" >&2; exit 1 ;; esac
node "$work/browser_test.mjs" "$browser" "$url" "$home/library" "$stack" "$shots" "$home/profile"
