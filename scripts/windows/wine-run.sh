#!/usr/bin/env bash
# Runs a program built for Windows under wine: CTest's emulator for build-win/ (test.sh), and
# what screenshot.sh starts. Qt's and the mingw runtime's DLLs come from where they were built;
# the wine prefix lives in build-win/ and is made on first use.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qt=${ZEMBRIT_QT_MINGW:-/opt/qt6-mingw-6.4.2}
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine takes the Windows locale from the Unix one: Simplified-Chinese Windows, code page 936, as
# the program's users have it (build.sh makes the locale).
if locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
fi
# ZEMBRIT_WINE_OWN_DLLS=1: the program brings its DLLs itself (the unpacked zip).
if [ -z "${ZEMBRIT_WINE_OWN_DLLS:-}" ]; then
    gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    # Z: is wine's name for /.
    runtime_dirs="Z:$qt/bin;Z:$gcc_dir;Z:/usr/x86_64-w64-mingw32/lib"
    export WINEPATH="$runtime_dirs${WINEPATH:+;$WINEPATH}"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
fi

# Offscreen Qt on Windows finds fonts only in one folder: the CJK font the Linux tests use.
if [ "${QT_QPA_PLATFORM:-}" = offscreen ] && [ -z "${QT_QPA_FONTDIR:-}" ]; then
    fonts="$root/build-win/fonts"
    mkdir -p "$fonts"
    for font in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
        [ -e "$font" ] && ln -sf "$font" "$fonts/"
    done
    export QT_QPA_FONTDIR="Z:$fonts"
fi

# Wine hands a program no QT_* variable of the Unix environment: these go through the
# prefix's registry instead (written only when they change).
wanted="${QT_QPA_PLATFORM:-}|${QT_QPA_FONTDIR:-}"
if [ "$(cat "$WINEPREFIX/zembrit-qt-env" 2>/dev/null)" != "$wanted" ]; then
    for var in QT_QPA_PLATFORM QT_QPA_FONTDIR; do
        if [ -n "${!var:-}" ]; then
            wine reg add 'HKCU\Environment' /v "$var" /d "${!var}" /f >/dev/null 2>&1
        else
            wine reg delete 'HKCU\Environment' /v "$var" /f >/dev/null 2>&1 || true
        fi
    done
    echo "$wanted" >"$WINEPREFIX/zembrit-qt-env"
fi

# A Qt Test program under wine prints nothing when its output is a pipe or a file rather than
# a terminal; it is told to write its log to a file, which is shown when it ends. Wine's own
# output goes to a file too: helper processes that wine starts for a program's children may
# outlive it, and must not hold CTest's pipe open.
case "$(basename "$1")" in
tst_*.exe)
    log=$(mktemp)
    out=$(mktemp)
    status=0
    wine "$@" -o "$log,txt" </dev/null >"$out" 2>&1 || status=$?
    # Wine's note on every drive's label it cannot read (Z: is /) says nothing about the test.
    grep -v 'FS volume label and serial are not available' "$out" || true
    cat "$log"
    rm -f "$log" "$out"
    exit "$status"
    ;;
esac
exec wine "$@"
