#!/usr/bin/env bash
# Usage: deb_package.sh <build folder>
# Packs the build with CPack and checks the .deb as Debian sees it: its machine-readable
# copyright (GPL-3+ for everything it holds), the changelog, the manual pages in English and
# Simplified Chinese, the AppStream licence, and lintian's verdict: no error and no warning
# (the informational tags README names are all it may say).
set -euo pipefail
build=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cpack dpkg-deb lintian man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$work"/pkg/zembrit_*.deb)
dpkg-deb -x "$deb" "$work/root"
cd "$work/root"

# The copyright: DEP-5, every file under the GPL v3 or later, with the licence's own notice.
copyright=usr/share/doc/zembrit/copyright
[ -f "$copyright" ] || fail "the package has no $copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "$copyright is not machine-readable (no DEP-5 Format line)"
awk 'BEGIN { RS = "" } /^Files: \*\n/ && /\nLicense: GPL-3\+(\n|$)/ { found = 1 } END { exit !found }' \
    "$copyright" || fail "$copyright has no 'Files: *' paragraph under GPL-3+"
grep -q '^License: GPL-3+$' "$copyright" || fail "$copyright does not spell out GPL-3+"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "$copyright does not point to the GPL's text"
zcat usr/share/doc/zembrit/changelog.gz | head -n 1 | grep -q "^zembrit ($(dpkg-deb -f "$deb" Version)) " \
    || fail "the changelog's first entry is not this version"

# The manual pages: gzipped where man looks for them, and they format without a complaint.
for page in usr/share/man/man1/zembrit.1.gz usr/share/man/zh_CN/man1/zembrit.1.gz; do
    [ -f "$page" ] || fail "the package has no $page"
    gzip -t "$page" || fail "$page is not a sound gzip file"
    messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) \
        || fail "man cannot format $page"
    [ -z "$messages" ] || fail "man complains about $page: $messages"
done
LC_ALL=C.UTF-8 man -l usr/share/man/zh_CN/man1/zembrit.1.gz 2>/dev/null | grep -q '用法' \
    || fail "the zh_CN manual page is not the Chinese one"

# The software centre's licence.
grep -q '<project_license>GPL-3.0-or-later</project_license>' usr/share/metainfo/*.metainfo.xml \
    || fail "the AppStream description names no GPL-3.0-or-later licence"

# Lintian: no error and no warning (it exits non-zero on either, and on a fault of its own).
lintian --no-cfg --fail-on error,warning --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian finds fault with the package (above)"; }
echo "$(basename "$deb"): copyright, changelog, manual pages and AppStream licence checked; lintian clean"
