#!/usr/bin/env bash
# Makes both Debian packages from the build folder with cpack (which builds
# only what they ship), checks their control data and file lists, unpacks
# them into a fresh root, runs the programs there, builds a program against
# the root's libpendro-dev (with find_package(Pendro) and with pkg-config)
# and runs it, and checks the programs with hardening-check and both
# packages with lintian --pedantic -I: only the findings listed in the README
# (section "Debian packages") may remain.
#   deb_test.sh <build dir> <source dir>
set -euo pipefail
build="$1" source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in lintian hardening-check dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/setup.sh)"; exit 77; }
done
multiarch="$(gcc -print-multiarch)"
arch="$(dpkg --print-architecture)"
version="$(sed -n 's/^project(pendro VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
programs="$work/out/pendro_${version}_$arch.deb"
dev="$work/out/libpendro-dev_${version}_$arch.deb"
[ -f "$programs" ] && [ -f "$dev" ] || fail "packages: $(ls "$work/out")"

# Control data.
depends="$(dpkg-deb -f "$programs" Depends)"
for lib in libc6 libstdc++6 libicu libpoppler-cpp libtesseract libqpdf libcurl libssl libpugixml \
           libsane tesseract-ocr-deu fonts-dejavu-core; do
  [[ "$depends" == *"$lib"* ]] || fail "pendro: Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$programs" Recommends)" = bash-completion ] || fail "pendro: Recommends"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "libpendro-dev: Section"
dev_depends="$(dpkg-deb -f "$dev" Depends)"
# The -dev packages as cmake/packaging.cmake lists them (PENDRO_DEV_PACKAGES),
# taken from the file it writes for cpack, so that the two cannot differ.
dev_packages="$(sed -n 's/^foreach(package \(.*\))$/\1/p' "$build/PendroPackageDepends.cmake" | tr ';' ' ')"
[ -n "$dev_packages" ] || fail "no -dev packages in $build/PendroPackageDepends.cmake"
for package in $dev_packages; do
  expected="$package (>= $(dpkg-query -W -f='${Version}' "$package"))"
  [[ "$dev_depends" == *"$expected"* ]] || fail "libpendro-dev: Depends lacks $expected: $dev_depends"
done

# File lists: the programs' package exactly, the libraries in the
# multiarch folder, no test support anywhere, no file in both.
list() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | LC_ALL=C sort; }
list "$programs" > "$work/programs-files"
list "$dev" > "$work/dev-files"
cat > "$work/expected" <<'LIST'
/usr/bin/pendro
/usr/bin/pendro-cli
/usr/lib/systemd/user/pendro-inbox@.service
/usr/lib/systemd/user/pendro-web.service
/usr/lib/systemd/user/pendro.service
/usr/share/bash-completion/completions/pendro
/usr/share/bash-completion/completions/pendro-cli
/usr/share/doc/pendro/changelog.gz
/usr/share/doc/pendro/copyright
/usr/share/fish/vendor_completions.d/pendro-cli.fish
/usr/share/fish/vendor_completions.d/pendro.fish
/usr/share/man/man1/pendro-cli.1.gz
/usr/share/man/man1/pendro.1.gz
/usr/share/zsh/vendor-completions/_pendro
/usr/share/zsh/vendor-completions/_pendro-cli
LIST
diff -u "$work/expected" "$work/programs-files" || fail "pendro: file list"
grep -v "^/usr/include/pendro/\|^/usr/lib/$multiarch/libpendro_[a-z]*\.a$\|^/usr/lib/$multiarch/cmake/Pendro/" \
  "$work/dev-files" > "$work/dev-rest" || true
printf '%s\n' "/usr/lib/$multiarch/pkgconfig/pendro.pc" /usr/share/doc/libpendro-dev/changelog.gz \
  /usr/share/doc/libpendro-dev/copyright > "$work/dev-expected"
diff -u "$work/dev-expected" "$work/dev-rest" || fail "libpendro-dev: file list"
for f in /usr/include/pendro/library/document_library.h "/usr/lib/$multiarch/libpendro_understanding.a" \
         "/usr/lib/$multiarch/cmake/Pendro/PendroConfig.cmake" "/usr/lib/$multiarch/cmake/Pendro/PendroTargets.cmake"; do
  grep -qx "$f" "$work/dev-files" || fail "libpendro-dev: missing $f"
done
if grep -q '_testing\.h$\|/testdata/' "$work/dev-files"; then fail "test files packaged"; fi

# A fresh root with both packages.
root="$work/root"
dpkg-deb -x "$programs" "$root"
dpkg-deb -x "$dev" "$root"
[ "$("$root/usr/bin/pendro" --version)" = "$version" ] || fail "pendro --version"
[ "$("$root/usr/bin/pendro-cli" --version)" = "$version" ] || fail "pendro-cli --version"
grep -qx 'ExecStart=/usr/bin/pendro serve' "$root/usr/lib/systemd/user/pendro.service" \
  || fail "unit names /usr/bin/pendro"
for page in pendro pendro-cli; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# Programs built against the root's libpendro-dev, both ways.
expected="$(printf '7 documents\ncontract')"
cmake -S "$source/dist/tests/outside" -B "$work/outside" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$root/usr" >"$work/outside.log" 2>&1 || { cat "$work/outside.log"; fail "find_package(Pendro)"; }
cmake --build "$work/outside" >>"$work/outside.log" 2>&1 || { cat "$work/outside.log"; fail "building against Pendro::understanding"; }
[ "$("$work/outside/outside" "$source/examples/library")" = "$expected" ] || fail "outside (CMake)"
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -o "$work/outside-pc" "$source/dist/tests/outside/main.cc" \
    $(PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs pendro) \
  || fail "building with pkg-config"
[ "$("$work/outside-pc" "$source/examples/library")" = "$expected" ] || fail "outside (pkg-config)"

# Every protection hardening-check knows but control-flow protection, which
# no program linked on Debian 12 can show (see the README).
hardening-check --nocfprotection "$root/usr/bin/pendro" "$root/usr/bin/pendro-cli" \
  || fail "hardening-check"

# lintian: the findings the README lists as wrong, nothing else.
lintian --pedantic -I --tag-display-limit 0 "$programs" "$dev" > "$work/lintian.txt" 2>&1 || true
accepted="$(sed -n '/^<!-- lintian findings -->$/,/^<!-- end -->$/s/^| `\([a-z0-9-]*\)` .*/\1/p' "$source/README.md")"
unexpected=0
while IFS= read -r finding; do
  tag="$(awk '{print $3}' <<<"$finding")"
  grep -qx -- "$tag" <<<"$accepted" && continue
  echo "lintian: $finding" >&2
  unexpected=1
done < <(grep -E '^[EWIPX]: ' "$work/lintian.txt" || true)
[ $unexpected -eq 0 ] || fail "lintian reports findings the README does not list"
echo "debian packages: all checks passed"
