#!/usr/bin/env bash
# Installs the Debian packages pendro needs to build, test and run.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libicu-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpoppler-cpp-dev poppler-utils libqpdf-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-deu tesseract-ocr-eng
  tesseract-ocr-osd
  libcurl4-openssl-dev libpugixml-dev libxxhash-dev time
  # Drawing: e-invoices as PDFs, contact sheets, the receipt benchmark's
  # receipts (in a monospaced font).
  libcairo2-dev libpango1.0-dev fonts-dejavu-core
  # Scanning: libsane in the process; scanimage to compare with in benchmarks.
  libsane-dev sane-utils
  # pendro web: the HTTP server, and a browser for its tests.
  libcpp-httplib-dev chromium
  # The sanitizer builds and the fuzzers: clang, its run-time libraries
  # (sanitizers and libFuzzer) and llvm-symbolizer for readable reports.
  clang-14 libclang-rt-14-dev llvm-14
  dpkg-dev lintian man-db file
  # The packages' checks (hardening-check) and the shells whose completions
  # are tested.
  devscripts zsh fish
  ripgrep gnuplot-nox
  # Compiled objects are shared between builds and clones of the tree.
  ccache
)
# The MCP client tests use Node.js with npm; some machines ship a Node.js build
# that brings its own npm and conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
