#!/usr/bin/env bash
# Usage: windows_zip.sh <program zip>
# Checks the Windows zip as a user and a redistributor get it (scripts/windows/build.sh makes
# it): every program file it ships (EXE, DLL, translation) is named in NOTICE.txt by a part
# whose licence texts are all in the zip and whose source is named; LICENSE is the GPL; the
# read-me 说明.txt is UTF-8 with a mark and CR LF; and the sources zip beside it holds the
# program's source and, for every Debian source package the notice names, either its files
# (all of them for Qt and libuchardet, built here) or a line of get-sources.sh that fetches it.
set -euo pipefail
zip=$(readlink -f "$1")
sources=${zip%.zip}-sources.zip
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v unzip >/dev/null || fail "unzip is not installed"
[ -f "$zip" ] || fail "no $zip: scripts/windows/build.sh makes it"
top=$(basename "${zip%.zip}")
listing=$(unzip -Z1 "$zip")
has() { grep -qxF "$top/$1" <<<"$listing"; }
# A file's text, read whole (a reader that stops early would make unzip fail on a closed pipe).
text() { local t; t=$(unzip -p "$zip" "$top/$1"; echo .); printf '%s' "${t%.}"; }
holds() { local t; t=$(text "$1"); grep -qE -- "$2" <<<"$t"; }

for file in LICENSE NOTICE.txt 说明.txt; do has "$file" || fail "the zip has no $file"; done
# A name beyond ASCII carries the UTF-8 flag, or an unzipper reads it in its own code page.
unflagged=$(python3 -c '
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.filename.isascii() and not i.flag_bits & 0x800:
        print(i.filename)' "$zip")
[ -z "$unflagged" ] || fail "names without the UTF-8 flag: $unflagged"
holds LICENSE '^ *GNU GENERAL PUBLIC LICENSE' || fail "LICENSE is not the GPL"
holds LICENSE 'Version 3, 29 June 2007' || fail "LICENSE is not the GPL version 3"

# The read-me: Notepad's form, and it says what a user needs.
readme=$(text 说明.txt | od -An -tx1 | tr -d ' \n')
[ "${readme:0:6}" = efbbbf ] || fail "说明.txt has no UTF-8 byte-order mark"
text 说明.txt | iconv -f UTF-8 -t UTF-8 >/dev/null || fail "说明.txt is not UTF-8"
readme_text=$(text 说明.txt)
LC_ALL=C.UTF-8 grep -qP '\p{Han}' <<<"$readme_text" || fail "说明.txt is not Chinese"
lines=$(text 说明.txt | wc -l)
crlf=$(text 说明.txt | grep -c $'\r$' || true)
[ "$lines" -gt 5 ] && [ "$crlf" -eq "$lines" ] || fail "说明.txt: $crlf of $lines lines end in CR LF"
for word in 'start /wait' 'chcp 65001' '%APPDATA%' 'zembrit.dat' 'bak' 'LICENSE' 'NOTICE.txt' "$(basename "$sources")"; do
    holds 说明.txt "$(sed 's/[][\.*^$%/]/\\&/g' <<<"$word")" || fail "说明.txt does not mention $word"
done

# The notice: parts of "Key: value" lines, one blank line between them.
notice=$(text NOTICE.txt | tr -d '\r')
parts=$(awk 'BEGIN { RS = ""; ORS = "\n\0" } /(^|\n)Part: / { print }' <<<"$notice" | tr '\0' '\036')
[ -n "$parts" ] || fail "NOTICE.txt names no part"
field() { sed -n "s/^$1: //p" <<<"$2"; }
named=()
while IFS= read -r -d $'\036' part; do
    part=${part#$'\n'}
    [ -n "$part" ] || continue
    title=$(field Part "$part")
    files=$(field Files "$part")
    licence=$(field Licence "$part")
    texts=$(field 'Licence texts' "$part")
    source=$(field Source "$part")
    for value in files licence texts source; do
        [ -n "${!value}" ] || fail "NOTICE.txt: the part '$title' has no ${value}"
    done
    for t in $texts; do
        has "$t" || fail "NOTICE.txt: '$title' names $t, which the zip does not hold"
        [ "$(text "$t" | wc -c)" -gt 200 ] || fail "$t is (nearly) empty"
    done
    named+=($files)
done < <(printf '%s' "$parts")

# Every program file the zip ships is named by a part.
while read -r file; do
    printf '%s\n' "${named[@]}" | grep -qxF "$file" || fail "$file is shipped, but NOTICE.txt names no part for it"
done < <(sed -n "s,^$top/,,p" <<<"$listing" | grep -iE '\.(dll|exe|qm)$')
# The licences that these parts ask for, spelt out.
grep -q '^Part: Qt .*LGPL version 3' <<<"$notice" || fail "NOTICE.txt does not say that Qt is used under the LGPL v3"
for t in licenses/LGPL-3.0.txt:'GNU LESSER GENERAL PUBLIC LICENSE' licenses/GPL-3.0.txt:'GNU GENERAL PUBLIC LICENSE' \
         licenses/GCC-exception-3.1.txt:'GCC RUNTIME LIBRARY EXCEPTION' licenses/MPL-1.1.txt:'MOZILLA PUBLIC LICENSE'; do
    holds "${t%%:*}" "${t#*:}" || fail "${t%%:*} is not the ${t#*:}"
done
holds licenses/Qt-third-party-notices.txt '^PCRE2 ' || fail "Qt's third-party notices lack PCRE2"

# The sources zip, beside the program's.
[ -f "$sources" ] || fail "no sources zip $sources beside the program's"
stop=$(basename "${sources%.zip}")
slisting=$(unzip -Z1 "$sources")
grep -qE "^$stop/zembrit-[0-9.]+-source\.tar\.gz$" <<<"$slisting" || fail "the sources zip lacks the program's source"
fetch=$(unzip -p "$sources" "$stop/get-sources.sh")
for pkg in $(grep -oE '[a-z0-9][a-z0-9.+-]*=[0-9][^ ,)]*' <<<"$(sed -n 's/^Source: //p' <<<"$notice")"); do
    name=${pkg%%=*} version=${pkg#*=}
    dsc="$stop/debian/${name}_${version}.dsc"
    if grep -qxF "$dsc" <<<"$slisting"; then
        # Included: every file its .dsc lists.
        while read -r f; do
            grep -qxF "$stop/debian/$f" <<<"$slisting" || fail "the sources zip has $dsc but not its $f"
        done < <(unzip -p "$sources" "$dsc" | sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' | awk '{ print $3 }')
    else
        case $name in qt6-base|uchardet) fail "the sources zip lacks $pkg, which is built here" ;; esac
        grep -qF "'$pkg'" <<<"$fetch" || fail "$pkg is neither in the sources zip nor fetched by get-sources.sh"
    fi
done
echo "$(basename "$zip"): ${#named[@]} files, each with its notice and licence texts; read-me and sources zip checked"
