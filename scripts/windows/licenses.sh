# Sourced by build.sh once the zip's folder holds the program and the DLLs: adds what the
# parts' licences ask for and writes the sources zip beside the program's.
#   LICENSE         the program's own licence (GPL v3)
#   NOTICE.txt      each part: its files, version, licence, licence texts and source package
#   说明.txt        the read-me, UTF-8 with a byte-order mark and CR LF, as Notepad wants it
#   licenses/       every licence text and notice the parts ask to travel with them
# and dist/<name>-sources.zip: the program's source, and Debian's source packages of the parts
# (qt6-base and uchardet, built here, always; the others where the mirror has them) with
# get-sources.sh, which fetches every one of them by its exact name and version.
# Needs from build.sh: root, qt, stage, name, version, origins (a "file path" line for each DLL
# taken from the system), enable_sources.

qt_source=qt6-base=6.4.2+dfsg-10 # what build-qt.sh builds Qt for Windows from
uchardet_source=uchardet=0.0.7-1 # what /opt/uchardet-mingw is built from
sources_dir=$root/build-win/sources # Debian's source packages, downloaded once

# The files a source package is made of, from its .dsc.
dsc_files() {
    echo "$(basename "$1")"
    sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$1" | awk '{ print $3 }'
}

# Downloads Debian's source package name=version into $sources_dir, once; fails when apt
# cannot get every file of it.
fetch_source() {
    local dsc="$sources_dir/${1%%=*}_${1#*=}.dsc" file
    dsc=${dsc/_[0-9]:/_} # an epoch is not part of the file names
    if [ -f "$dsc" ]; then
        local whole=true
        while read -r file; do [ -f "$sources_dir/$file" ] || whole=false; done < <(dsc_files "$dsc")
        $whole && return 0
    fi
    (cd "$sources_dir" && apt-get source --download-only "$1" >/dev/null 2>&1) || return 1
}

# Source package name=version of an installed Debian package.
source_of() {
    dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Writes a text as the zip holds it: CR LF line ends (Notepad's), optionally a UTF-8 mark.
crlf() { sed 's/\r$//; s/$/\r/'; }

write_licenses() {
    local lic="$stage/licenses" work
    work=$(mktemp -d)
    mkdir -p "$lic" "$sources_dir"
    install_missing python3 xz-utils bzip2
    enable_sources "$qt_source"

    # --- Debian's source packages of the parts
    fetch_source "$qt_source" || { echo "build.sh: cannot download $qt_source" >&2; exit 1; }
    fetch_source "$uchardet_source" || { echo "build.sh: cannot download $uchardet_source" >&2; exit 1; }

    # --- the program
    crlf <"$root/LICENSE" >"$stage/LICENSE"

    # --- Qt: its licences and the notices of the third-party parts in the modules shipped
    local qt_tar="$sources_dir/qt6-base_6.4.2+dfsg.orig.tar.xz" qt_src
    tar -C "$work" -xJf "$qt_tar" --wildcards '*/src' '*/util' '*/cmake' '*/LICENSES'
    qt_src=$(echo "$work"/qtbase-everywhere-src-*)
    python3 "$root/scripts/windows/qt_notices.py" "$qt_src" "$work/qt-notices.txt"
    crlf <"$work/qt-notices.txt" >"$lic/Qt-third-party-notices.txt"
    crlf <"$qt_src/LICENSES/LGPL-3.0-only.txt" >"$lic/LGPL-3.0.txt"
    crlf <"$qt_src/LICENSES/GPL-3.0-only.txt" >"$lic/GPL-3.0.txt"
    tar -xJf "$sources_dir/qt6-base_6.4.2+dfsg-10.debian.tar.xz" -O debian/copyright \
        | crlf >"$lic/qt6-base-copyright.txt"
    crlf </usr/share/doc/qt6-translations-l10n/copyright >"$lic/qt6-translations-copyright.txt"

    # --- libuchardet, linked into zembrit.exe: MPL 1.1, GPL 2+ or LGPL 2.1+, at the user's choice
    tar -xJf "$sources_dir/uchardet_0.0.7-1.debian.tar.xz" -O debian/copyright \
        | crlf >"$lic/uchardet-copyright.txt"
    crlf </usr/share/common-licenses/MPL-1.1 >"$lic/MPL-1.1.txt"
    crlf </usr/share/common-licenses/GPL-2 >"$lic/GPL-2.0.txt"
    crlf </usr/share/common-licenses/LGPL-2.1 >"$lic/LGPL-2.1.txt"

    # --- xxHash, its header compiled into zembrit.exe: BSD-2-Clause
    crlf </usr/share/doc/libxxhash-dev/copyright >"$lic/xxhash-copyright.txt"

    # --- the DLLs taken from Debian's mingw-w64 packages, each by the package it came from
    local file path package src gcc_source="" runtime_files="" pthread_files="" gcc_version=""
    local other=false mingw_source="" runtime_version="" mingw_version=""
    while read -r file path; do
        package=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
        src=$(source_of "$package")
        case $package in
        gcc-mingw-w64-*-runtime)
            runtime_files="$runtime_files $file"
            gcc_source=$src
            # gcc-mingw-w64 builds GCC's own source: its binaries carry that version first.
            runtime_version=$(dpkg-query -W -f='${Version}' "$package")
            gcc_version=${runtime_version%%+"${src#*=}"*}
            ;;
        mingw-w64-*-dev)
            pthread_files="$pthread_files $file"
            mingw_source=$src
            mingw_version=${src#*=}
            ;;
        *)
            echo "build.sh: $file comes from the Debian package $package, whose licence texts" \
                 "this script does not know: add them to scripts/windows/licenses.sh" >&2
            other=true
            ;;
        esac
    done <"$origins"
    $other && exit 1
    if [ -n "$runtime_files" ]; then
        sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
            /usr/share/doc/gcc-mingw-w64-base/copyright | crlf >"$lic/GCC-exception-3.1.txt"
        grep -q 'No Weakening of GCC Copyleft' "$lic/GCC-exception-3.1.txt" \
            || { echo "build.sh: the GCC runtime library exception was not found" >&2; exit 1; }
        crlf </usr/share/doc/gcc-mingw-w64-base/copyright >"$lic/gcc-mingw-w64-copyright.txt"
    fi
    if [ -n "$pthread_files" ]; then
        fetch_source "$mingw_source" || true
        local mingw_dsc="$sources_dir/${mingw_source%%=*}_${mingw_version}.dsc" orig
        orig=$(dsc_files "$mingw_dsc" 2>/dev/null | grep '\.orig\.tar\.' | grep -v '\.asc$' || true)
        if [ -n "$orig" ] && [ -f "$sources_dir/$orig" ]; then
            tar -xaf "$sources_dir/$orig" -O --wildcards '*/mingw-w64-libraries/winpthreads/COPYING' \
                | crlf >"$lic/winpthreads-COPYING.txt"
        fi
        crlf </usr/share/doc/mingw-w64-common/copyright >"$lic/mingw-w64-copyright.txt"
    fi

    # --- the notice
    local qm_source sources_zip="$name-sources.zip" qt_files uchardet_version=${uchardet_source#*=}
    local xxhash_source xxhash_version
    qm_source=$(source_of qt6-translations-l10n)
    xxhash_source=$(source_of libxxhash-dev)
    xxhash_version=${xxhash_source#*=}
    qt_files=$(cd "$stage" && find . -iname 'Qt6*.dll' -o -path './platforms/*.dll' -o -path './styles/*.dll' \
                   | sed 's,^\./,,' | sort | tr '\n' ' ')
    {
        echo "Zembrit $version for Windows: the parts of this folder, their licences and sources"
        echo "Zembrit $version（Windows）：本文件夹中的各个组成部分、它们的许可证和源代码"
        echo
        echo "Each part names its files, its version, its licence, the licence texts in this"
        echo "folder and its source: Debian's source package by exact name and version. The"
        echo "sources are in $sources_zip, published with this zip; its"
        echo "get-sources.sh fetches any of them again with apt-get source."
        echo
        echo "Part: Zembrit $version"
        echo "Files: zembrit.exe"
        echo "Licence: GPL-3.0-or-later"
        echo "Licence texts: LICENSE"
        echo "Source: zembrit-$version-source.tar.gz"
        echo
        echo "Part: libuchardet ${uchardet_version%-*}, linked into zembrit.exe"
        echo "Files: zembrit.exe"
        echo "Licence: MPL-1.1 OR GPL-2.0-or-later OR LGPL-2.1-or-later"
        echo "Licence texts: licenses/uchardet-copyright.txt licenses/MPL-1.1.txt licenses/GPL-2.0.txt licenses/LGPL-2.1.txt"
        echo "Source: $uchardet_source (built here by scripts/windows/build.sh)"
        echo
        echo "Part: xxHash ${xxhash_version%-*}, its header compiled into zembrit.exe"
        echo "Files: zembrit.exe"
        echo "Licence: BSD-2-Clause"
        echo "Licence texts: licenses/xxhash-copyright.txt"
        echo "Source: $xxhash_source (Debian's package libxxhash-dev)"
        echo
        echo "Part: Qt 6.4.2 (qtbase). This program uses Qt under the GNU LGPL version 3."
        echo "Files: ${qt_files% }"
        echo "Licence: LGPL-3.0-only (Qt is also offered under GPL-2.0-or-later and GPL-3.0-only)"
        echo "Licence texts: licenses/LGPL-3.0.txt licenses/GPL-3.0.txt licenses/Qt-third-party-notices.txt licenses/qt6-base-copyright.txt"
        echo "Source: $qt_source (built here by scripts/windows/build-qt.sh)"
        echo
        echo "Part: Qt 6.4.2 translations (Simplified Chinese)"
        echo "Files: qtbase_zh_CN.qm"
        echo "Licence: LGPL-3.0-only OR GPL-2.0-or-later OR GPL-3.0-only"
        echo "Licence texts: licenses/LGPL-3.0.txt licenses/GPL-3.0.txt licenses/qt6-translations-copyright.txt"
        echo "Source: $qm_source (Debian's package qt6-translations-l10n)"
        if [ -n "$runtime_files" ]; then
            echo
            echo "Part: GCC ${gcc_version%-*} runtime libraries"
            echo "Files:$runtime_files"
            echo "Licence: GPL-3.0-or-later WITH GCC-exception-3.1"
            echo "Licence texts: licenses/GPL-3.0.txt licenses/GCC-exception-3.1.txt licenses/gcc-mingw-w64-copyright.txt"
            echo "Source: $gcc_source, gcc-${gcc_version%%.*}=$gcc_version (Debian's package built from GCC's own source)"
        fi
        if [ -n "$pthread_files" ]; then
            echo
            echo "Part: mingw-w64 ${mingw_version%-*} winpthreads"
            echo "Files:$pthread_files"
            echo "Licence: MIT AND BSD-3-Clause"
            echo "Licence texts: licenses/winpthreads-COPYING.txt licenses/mingw-w64-copyright.txt"
            echo "Source: $mingw_source"
        fi
    } | crlf >"$stage/NOTICE.txt"

    # --- the read-me
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VERSION@/$version/g" -e "s/@QT_VERSION@/6.4.2/g" -e "s/@SOURCES@/$sources_zip/g" \
            "$root/scripts/windows/readme-zh_CN.txt" | crlf
    } >"$stage/说明.txt"

    # --- the sources zip: the program's own source, the source packages, how to fetch them
    local src_stage="$root/build-win/package/$name-sources" pkg wanted=() included=() listed=()
    mkdir -p "$src_stage/debian"
    if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard | sort -z \
             | tar --null -T - --transform "s,^,zembrit-$version/," -czf "$src_stage/zembrit-$version-source.tar.gz")
    else
        (cd "$root" && tar --exclude='./build*' --exclude=./dist --transform "s,^\.,zembrit-$version," \
             -czf "$src_stage/zembrit-$version-source.tar.gz" .)
    fi
    wanted=("$qt_source" "$uchardet_source" "$xxhash_source" "$qm_source")
    [ -n "$runtime_files" ] && wanted+=("$gcc_source" "gcc-${gcc_version%%.*}=$gcc_version")
    [ -n "$pthread_files" ] && wanted+=("$mingw_source")
    for pkg in "${wanted[@]}"; do
        # GCC's own source (about 90 MB) stays out: get-sources.sh fetches it.
        if [[ $pkg != gcc-[0-9]*=* ]] && fetch_source "$pkg"; then
            local dsc="$sources_dir/${pkg%%=*}_${pkg#*=}.dsc"
            while read -r file; do ln -f "$sources_dir/$file" "$src_stage/debian/$file" 2>/dev/null \
                || cp "$sources_dir/$file" "$src_stage/debian/$file"; done < <(dsc_files "$dsc")
            included+=("$pkg")
        else
            listed+=("$pkg")
        fi
    done
    [ ${#listed[@]} -eq 0 ] || echo "build.sh: not in the sources zip (get-sources.sh fetches them): ${listed[*]}"
    {
        echo "#!/bin/sh"
        echo "# Fetches Debian's source packages of every part of $name, each by its exact"
        echo "# name and version, into the current folder. Needs a Debian 12 (bookworm) machine with"
        echo "# a deb-src entry for apt; elsewhere, each is at"
        echo "# https://snapshot.debian.org/package/<name>/<version>/ ."
        echo "set -e"
        for pkg in "${wanted[@]}"; do echo "apt-get source --download-only '$pkg'"; done
    } >"$src_stage/get-sources.sh" # a shell script: LF, or sh reads the CRs
    chmod +x "$src_stage/get-sources.sh"
    {
        echo "Sources of $name"
        echo
        echo "zembrit-$version-source.tar.gz: the program's source; scripts/windows/build.sh makes the"
        echo "Windows zip from it, scripts/windows/build-qt.sh builds Qt for Windows from qt6-base."
        echo
        echo "Debian's source packages, in debian/:"
        for pkg in "${included[@]}"; do echo "  $pkg"; done
        echo
        echo "Named here, fetched by get-sources.sh (with the ones above):"
        for pkg in "${listed[@]}"; do echo "  $pkg"; done
    } | crlf >"$src_stage/SOURCES.txt"
    rm -f "$root/dist/$sources_zip"
    # The tarballs are compressed already: stored, not compressed again.
    (cd "$root/build-win/package" && zip -q -r -X -0 "$root/dist/$sources_zip" "$name-sources")
    rm -rf "$work"
}
