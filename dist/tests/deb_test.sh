#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its control data and file
# list, unpacks it with dpkg-deb -x, runs the unpacked programs and man on
# the unpacked page, and runs lintian on it, which must report no errors.
#   deb_test.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || { echo "lintian is missing (bash scripts/setup.sh)"; exit 77; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
deb="$work/out/pendro_1.1.0_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libicu libpoppler-cpp libtesseract libqpdf libcurl libssl libpugixml tesseract-ocr-deu; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | LC_ALL=C sort > "$work/files"
grep -v '^/usr/include/pendro/\|^/usr/lib/libpendro_\|^/usr/lib/cmake/Pendro/' "$work/files" > "$work/main-files"
cat > "$work/expected" <<'LIST'
/usr/bin/pendro
/usr/bin/pendro-cli
/usr/lib/pkgconfig/pendro.pc
/usr/lib/systemd/user/pendro-inbox@.service
/usr/lib/systemd/user/pendro-web.service
/usr/lib/systemd/user/pendro.service
/usr/share/bash-completion/completions/pendro
/usr/share/bash-completion/completions/pendro-cli
/usr/share/doc/pendro/changelog.gz
/usr/share/doc/pendro/copyright
/usr/share/man/man1/pendro-cli.1.gz
/usr/share/man/man1/pendro.1.gz
LIST
diff -u "$work/expected" "$work/main-files" || fail "file list"
for f in /usr/include/pendro/library/document_library.h /usr/lib/libpendro_understanding.a \
         /usr/lib/cmake/Pendro/PendroConfig.cmake /usr/lib/cmake/Pendro/PendroTargets.cmake; do
  grep -qx "$f" "$work/files" || fail "missing $f"
done
if grep -q '_testing\.h$\|/testdata/' "$work/files"; then fail "test files packaged"; fi

dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/pendro" --version)" = 1.1.0 ] || fail "pendro --version"
[ "$("$work/root/usr/bin/pendro-cli" --version)" = 1.1.0 ] || fail "pendro-cli --version"
"$work/root/usr/bin/pendro" --help | grep -q '^  pendro serve ' || fail "pendro --help"
grep -qx 'ExecStart=/usr/bin/pendro serve' "$work/root/usr/lib/systemd/user/pendro.service" \
  || fail "unit names /usr/bin/pendro"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$work/root/usr/share/man/man1/pendro.1.gz" > "$work/man.txt" 2>&1 \
  || fail "man -l: $(cat "$work/man.txt")"
grep -q 'pendro - serve, change and watch a Pendro document library' "$work/man.txt" || fail "man page NAME"
file "$work/root/usr/bin/pendro" | grep -q 'stripped' || fail "pendro not stripped"
file "$work/root/usr/bin/pendro" | grep -q 'not stripped' && fail "pendro not stripped"

lintian --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi
echo "debian package: all checks passed"
