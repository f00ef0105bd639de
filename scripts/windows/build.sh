#!/usr/bin/env bash
# Cross-builds the Windows program on Debian 12 (as root: installs what is missing) and packs
# dist/zembrit-<version>-windows-x86_64.zip: zembrit.exe with the Qt and mingw runtime DLLs it
# needs, Qt's platform and style plugins and Qt's Chinese translation, all stripped, with the
# licences, the notice and the read-me (licenses.sh), and beside it
# dist/zembrit-<version>-windows-x86_64-sources.zip, the sources of all of it.
# libuchardet is cross-built from Debian's source into /opt/uchardet-mingw the first time;
# xxHash's header is taken from Debian's libxxhash-dev into /opt/xxhash-mingw.
# Qt for Windows is taken as scripts/windows/qt.sh says: installed in /opt/qt6-mingw-6.4.2, or
# unpacked there from ../shared/windows/qt6-mingw-6.4.2-x86_64.tar.xz beside the repository,
# otherwise built from Debian's source with build-qt.sh (about 45 minutes on two cores, once).
# Usage: build.sh [--all]   (--all also builds the test programs, for test.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. scripts/windows/qt.sh
. scripts/windows/licenses.sh
targets=(zembrit)
[ "${1:-}" = "--all" ] && targets=(all)

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 cmake ninja-build
          qt6-base-dev qt6-base-dev-tools qt6-translations-l10n wine wine64 zip xz-utils locales
          librsvg2-bin imagemagick python3 unzip libxxhash-dev)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
}
install_missing "${packages[@]}"
# Under wine the programs run as on Simplified-Chinese Windows, which takes this Unix locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# apt-get source needs Debian's source index, which a plain Debian image leaves out: the
# system's own Debian entries are repeated for source packages, from either kind of apt file
# (deb822 stanzas in sources.list.d/*.sources, one-line entries in sources.list and *.list).
enable_sources() {
    install_missing dpkg-dev patch
    apt-get source --print-uris "$1" >/dev/null 2>&1 && return 0
    local ours=/etc/apt/sources.list.d/zembrit-deb-src file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$ours.sources" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             {
                 n = split($0, line, "\n"); binary = 0; debian = 0; off = 0
                 for (i = 1; i <= n; i++) {
                     if (line[i] ~ /^Types:/ && line[i] ~ /[ \t]deb([ \t]|$)/) binary = 1
                     if (line[i] ~ /^URIs:/ && line[i] ~ /\/debian/) debian = 1
                     if (line[i] ~ /^Enabled:[ \t]*no/) off = 1
                 }
                 if (!binary || !debian || off) next
                 out = ""
                 for (i = 1; i <= n; i++) {
                     if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
                     out = out line[i] "\n"
                 }
                 printf "%s\n", out
             }' "$file"
    done | $SUDO tee "$ours.sources.new" >/dev/null
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        grep -E '^[[:space:]]*deb[[:space:]].*/debian' | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' |
        $SUDO tee "$ours.list.new" >/dev/null || true
    local added=false kind
    for kind in sources list; do
        if [ -s "$ours.$kind.new" ]; then
            $SUDO mv "$ours.$kind.new" "$ours.$kind"
            added=true
        else
            $SUDO rm -f "$ours.$kind.new"
        fi
    done
    $added && $SUDO apt-get update -qq
    if ! apt-get source --print-uris "$1" >/dev/null 2>&1; then
        echo "build.sh: apt cannot get Debian's source package $1: it needs a deb-src entry for" \
             "Debian 12 (bookworm), and none could be made from the Debian entries of" \
             "/etc/apt/sources.list or /etc/apt/sources.list.d/*.sources; add one, for example" \
             "the line 'deb-src http://deb.debian.org/debian bookworm main' to" \
             "/etc/apt/sources.list, then run this again" >&2
        exit 1
    fi
}

# --- Qt for Windows
if ! qt_installed; then
    if archive=$(qt_archive); then
        echo "Unpacking $archive to /opt"
        $SUDO tar --no-same-owner -xJf "$archive" -C /opt
    else
        echo "No Qt for Windows here; building it from Debian's source into $qt" \
             "(about $qt_build_minutes minutes on two cores, once)"
        enable_sources "$qt_source"
        $SUDO bash scripts/windows/build-qt.sh
    fi
fi

# --- libuchardet for Windows: a static library from Debian's own source, built once
uchardet=/opt/uchardet-mingw
if [ ! -f "$uchardet/lib/libuchardet.a" ]; then
    echo "Building libuchardet for Windows from Debian's source"
    enable_sources "$uchardet_source"
    work=$(mktemp -d)
    (
        cd "$work"
        apt-get source --download-only "$uchardet_source" >/dev/null 2>&1
        # apt has checked the files against the signed source index already.
        dpkg-source --no-check -x uchardet_*.dsc src >/dev/null
        cmake -G Ninja -S src -B build -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_BINARY=OFF \
            -DCMAKE_INSTALL_PREFIX="$uchardet" -Wno-dev >/dev/null
        cmake --build build >/dev/null
        $SUDO cmake --install build >/dev/null
    )
    rm -rf "$work"
fi

# --- xxHash for Windows: its header alone, compiled into the program, from Debian's package, in
# a prefix of its own (the system's include folder holds Linux headers the build must not see)
xxhash=/opt/xxhash-mingw
if ! cmp -s /usr/include/xxhash.h "$xxhash/include/xxhash.h"; then
    $SUDO install -D -m 644 /usr/include/xxhash.h "$xxhash/include/xxhash.h"
fi

# --- build
cmake -G Ninja -S . -B build-win \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release \
    -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$uchardet;$xxhash" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" >/dev/null
cmake --build build-win --target "${targets[@]}"

# --- the folder a user unzips
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
name="zembrit-$version-windows-x86_64"
stage="build-win/package/$name"
rm -rf "build-win/package"
mkdir -p "$stage/platforms" "$stage/styles"
cp build-win/zembrit.exe "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Standard buttons read 确定 and 取消; the program loads this from its own folder.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/"

# Every DLL that the program and its plugins import, and what those import in turn, taken
# from Qt's and the compiler's folders; Windows' own DLLs are found in neither.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
search=("$qt/bin" "$gcc_dir" /usr/x86_64-w64-mingw32/lib)
origins=build-win/package/origins # each DLL taken from Debian's packages, for its licence
: >"$origins"
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
queue=("$stage/zembrit.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        [ -e "$stage/$dll" ] && continue
        for dir in "${search[@]}"; do
            found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit)
            if [ -n "$found" ]; then
                cp "$found" "$stage/$(basename "$found")"
                [ "$dir" = "$qt/bin" ] || echo "$(basename "$found") $found" >>"$origins"
                queue+=("$stage/$(basename "$found")")
                break
            fi
        done
    done < <(imports "$file")
done
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

mkdir -p dist
write_licenses
rm -f "dist/$name.zip"
# Names with the zip's UTF-8 flag, which Info-ZIP's zip leaves unset (说明.txt read garbled).
(cd build-win/package && python3 "$root/scripts/windows/zipfolder.py" "$root/dist/$name.zip" "$name")
echo "dist/$name.zip:"
unzip -l "dist/$name.zip" | sed 's/^/  /'
echo "dist/$name-sources.zip: $(du -h "dist/$name-sources.zip" | cut -f1)"
unzip -l "dist/$name-sources.zip" | sed 's/^/  /'
