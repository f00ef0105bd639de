#!/usr/bin/env bash
# The Windows program as a user gets it: the zip from build.sh unpacked into the wine prefix's
# C: drive, started under wine in an X server of its own with a window manager (openbox; wine's
# windows take no key strokes without one), from a folder with a few files. Checks that its
# main window comes up with the Chinese captions' font, and saves a picture of it.
# Usage: bash scripts/windows/screenshot.sh [picture]   (default docs/windows-main-window.png)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
shot=$(readlink -f "${1:-docs/windows-main-window.png}")
zip=$(ls dist/zembrit-*-windows-x86_64.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || { echo "no zip in dist/: run scripts/windows/build.sh first" >&2; exit 1; }

missing=()
for p in xvfb openbox xdotool x11-utils imagemagick fonts-wqy-microhei unzip; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

source "$root/tests/xvfb/xserver.sh"
export WINEPREFIX="$root/build-win/wine" ZEMBRIT_WINE_OWN_DLLS=1
unset QT_QPA_PLATFORM QT_QPA_FONTDIR
work=$(mktemp -d)
wm_pid=
cleanup() {
    wineserver --kill 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    stop_xserver
    rm -rf "$work"
}
trap cleanup EXIT

start_xserver "$work"
openbox >/dev/null 2>&1 &
wm_pid=$!

# The prefix exists (test.sh made it, or the first wine call makes it now).
scripts/windows/wine-run.sh cmd /c exit >/dev/null
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/Zembrit" "$drive_c/资料"
mkdir -p "$drive_c/Zembrit" "$drive_c/资料/网页"
unzip -q "$zip" -d "$work/unzipped"
cp -r "$work"/unzipped/*/. "$drive_c/Zembrit/"
for f in 说明.txt index.htm about.html old.asp readme; do echo x >"$drive_c/资料/$f"; done

(cd "$drive_c/资料" && exec "$root/scripts/windows/wine-run.sh" 'C:\Zembrit\zembrit.exe') \
    >/dev/null 2>&1 &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Zembrit Ver 1\.0$' | head -n 1) \
    || fail "no window titled 'Zembrit Ver 1.0' appeared"
sleep 2 # let the first paint finish
mkdir -p "$(dirname "$shot")"
import -frame -window "$window" "$shot" # with its title bar, as openbox draws it
colours=$(identify -format '%k' "$shot")
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "screenshot: $shot ($(identify -format '%wx%h' "$shot"), $colours colours)"
