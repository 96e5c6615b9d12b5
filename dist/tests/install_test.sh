#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what arrived: the
# programs run, the man pages render, the unit names the installed program,
# the completion works.
#   install_test.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Libraries go to the multiarch folder.
libdir="lib/$(gcc -print-multiarch)"

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/pendro bin/pendro-cli share/man/man1/pendro.1.gz share/man/man1/pendro-cli.1.gz \
         share/bash-completion/completions/pendro share/bash-completion/completions/pendro-cli \
         share/zsh/vendor-completions/_pendro share/fish/vendor_completions.d/pendro.fish \
         lib/systemd/user/pendro.service lib/systemd/user/pendro-web.service lib/systemd/user/pendro-inbox@.service \
         "$libdir/libpendro_base.a" "$libdir/libpendro_access.a" \
         "$libdir/cmake/Pendro/PendroConfig.cmake" "$libdir/pkgconfig/pendro.pc" \
         include/pendro/library/document_library.h share/doc/pendro/copyright; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
# Test support and test data stay out.
if find "$prefix/include" -name '*_testing.h' -o -name testdata -o -name 'fake_*' | grep -q .; then
  fail "test files installed"
fi
# Internal steps stay out too.
for internal in platform/page_preparation.h library/record_reader.h separation/total_selection.h \
                separation/text16.h understanding/document_reader.h understanding/scan_reader.h \
                testing commandline cli host; do
  [ ! -e "$prefix/include/pendro/$internal" ] || fail "internal $internal installed"
done
# Every header an installed header includes is installed as well.
while IFS= read -r included; do
  [ -e "$prefix/include/pendro/$included" ] || fail "an installed header needs $included"
done < <(grep -rhoE '^#include "[a-z_]+/[a-z0-9_]+\.h"' "$prefix/include/pendro" | cut -d'"' -f2 | sort -u)
[ "$("$prefix/bin/pendro" --version)" = 1.1.0 ] || fail "pendro --version"
[ "$("$prefix/bin/pendro-cli" --version)" = 1.1.0 ] || fail "pendro-cli --version"
grep -qx "ExecStart=$prefix/bin/pendro serve" "$prefix/lib/systemd/user/pendro.service" \
  || fail "unit: $(cat "$prefix/lib/systemd/user/pendro.service")"
grep -qx "ExecStart=$prefix/bin/pendro web --port 8765" "$prefix/lib/systemd/user/pendro-web.service" \
  || fail "web unit: $(cat "$prefix/lib/systemd/user/pendro-web.service")"
grep -qx "ExecStart=$prefix/bin/pendro inbox %f" "$prefix/lib/systemd/user/pendro-inbox@.service" \
  || fail "inbox unit: $(cat "$prefix/lib/systemd/user/pendro-inbox@.service")"
for page in pendro pendro-cli; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man $page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^BEFEHLE" \
    || fail "man $page renders no BEFEHLE section"
done
bash -c "source '$prefix/share/bash-completion/completions/pendro'
         COMP_WORDS=(pendro restore-n); COMP_CWORD=1; _pendro; [ \"\${COMPREPLY[*]}\" = restore-name ]" \
  || fail "completion of pendro"

# Programs built against the installed modules: see deb_test.sh (the
# packages' root is such a moved tree).
echo "install tree: all checks passed"
