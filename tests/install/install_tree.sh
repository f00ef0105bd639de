#!/usr/bin/env bash
# Usage: install_tree.sh <build folder> <application id> <version>
# Installs the build into a scratch prefix and checks what a desktop finds there: the program,
# the menu entry, the icons, the AppStream description and the manual pages, each validated by
# Debian's tools.
set -euo pipefail
build=$1
id=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in desktop-file-validate appstreamcli identify man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

cmake --install "$build" --prefix "$work/usr" >/dev/null
cd "$work/usr"

# Exactly these files, nothing of the tests or benchmarks.
sizes="16 22 24 32 48 64 128 256"
expected=$(
    echo "bin/zembrit"
    echo "share/applications/$id.desktop"
    echo "share/metainfo/$id.metainfo.xml"
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    for s in $sizes; do echo "share/icons/hicolor/${s}x${s}/apps/$id.png"; done
    echo "share/man/man1/zembrit.1.gz"
    echo "share/man/zh_CN/man1/zembrit.1.gz"
    echo "share/doc/zembrit/copyright"
    echo "share/doc/zembrit/changelog.gz"
)
got=$(find . -type f -printf '%P\n')
diff <(sort <<<"$expected") <(sort <<<"$got") >&2 || fail "the installed files differ (- expected, + installed)"
[ -x bin/zembrit ] || fail "bin/zembrit is not executable"

desktop=share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
for k in 'Name' 'Name\[zh_CN\]' 'Comment' 'Comment\[zh_CN\]'; do
    [ -n "$(key "$k")" ] || fail "$desktop has no $k"
done
key 'Name\[zh_CN\]' | grep -qP '\p{Han}' || fail "Name[zh_CN] is not Chinese"
key 'Comment\[zh_CN\]' | grep -qP '\p{Han}' || fail "Comment[zh_CN] is not Chinese"
[ "$(key Categories)" = "Utility;TextTools;" ] || fail "Categories=$(key Categories)"
[ "$(key Exec)" = "zembrit" ] || fail "Exec=$(key Exec)"
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon), the icons are named $id"

for s in $sizes; do
    png=share/icons/hicolor/${s}x${s}/apps/$id.png
    [ "$(identify -format '%m %wx%h' "$png")" = "PNG ${s}x${s}" ] || fail "$png is not a ${s}x${s} PNG"
    colours=$(identify -format '%k' "$png")
    [ "$colours" -gt 8 ] || fail "$png is nearly blank ($colours colours)"
done
grep -q '<svg' "share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The manual pages describe the command line --help describes: each option --help lists has its
# entry (a tagged paragraph that starts with it) in both pages.
options=$(bin/zembrit --help | grep -oE '^  -[^ ]+(, -[^ ]+)?' | sed 's/^  //; s/, /\n/')
[ "$(wc -l <<<"$options")" -ge 6 ] || fail "zembrit --help lists too few options: $options"
for page in share/man/man1/zembrit.1.gz share/man/zh_CN/man1/zembrit.1.gz; do
    text=$(MANWIDTH=100 man -l "$page" 2>/dev/null) || fail "man cannot format $page"
    while read -r option; do
        grep -qE -- "^       (-[^ ]+, )?$option( |,|\$)" <<<"$text" \
            || fail "$page has no entry for $option, which zembrit --help lists"
    done <<<"$options"
    # The synopsis names every option too, by one of its names.
    synopsis=$(awk '/^(SYNOPSIS|用法)$/ { on = 1; next } /^[^ ]/ { on = 0 } on' <<<"$text")
    while read -r names; do
        found=
        for name in ${names//,/ }; do
            grep -qE -- "(^|[][ |])$name([][ |]|\$)" <<<"$synopsis" && found=1
        done
        [ -n "$found" ] || fail "the synopsis of $page lacks $names, which zembrit --help lists"
    done < <(bin/zembrit --help | grep -oE '^  -[^ ]+(, -[^ ]+)?' | sed 's/^  //')
done

meta=share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$meta" || fail "appstreamcli rejects $meta"
grep -q "<id>$id</id>" "$meta" || fail "the metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" \
    || fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$meta" || fail "the metainfo has no release $version"
# A screenshot a software centre cannot fetch (a host that never resolves) shows as a broken
# image: none is named until one is published.
! grep -qE '<image>https?://[^/<]*\.test[/<]' "$meta" || fail "the metainfo names an unreachable screenshot"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta" || fail "the metainfo names no licence"
echo "install tree: $(wc -l <<<"$got") files, desktop entry and metainfo validated, manual pages cover --help"
