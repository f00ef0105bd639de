#!/usr/bin/env bash
# Usage: mainwindow_on_x.sh <program> <screenshot folder>
set -euo pipefail
program=$(readlink -f "$1")
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/dir"
for f in a.txt b.htm c.asp d.html e; do echo x >"$work/dir/$f"; done

# A server of our own on a free display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

# Chinese captions need a font that has the characters.
[ -n "$(fc-list ':lang=zh-cn' family)" ] || fail "no font with Chinese characters is installed"

(cd "$work/dir" && exec "$program") &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zembrit Ver 1\.0$' | head -n 1) \
    || fail "no window titled 'Zembrit Ver 1.0' appeared"

# A fresh server sets no Xft.dpi, so Qt lays out at 96 dots per inch.
dpi=96
want_w=$(( (8175 * dpi + 720) / 1440 ))
want_h=$(( (5640 * dpi + 720) / 1440 ))
read -r got_w got_h < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$got_w" = "$want_w" ] && [ "$got_h" = "$want_h" ] \
    || fail "client area ${got_w}x${got_h}, expected ${want_w}x${want_h} at ${dpi} dpi"

sleep 0.5 # let the first paint finish
import -window "$window" "$shots/main-window.png"
colours=$(identify -format '%k' "$shots/main-window.png")
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "screenshot: $shots/main-window.png (${got_w}x${got_h}, $colours colours)"

# The exit button ends the program.
exit_x=$(( (7200 + 855 / 2) * dpi / 1440 ))
exit_y=$(( (4920 + 375 / 2) * dpi / 1440 ))
xdotool mousemove --window "$window" "$exit_x" "$exit_y" click 1
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the exit button did not end the program"
wait "$app_pid" || fail "the program exited with an error"
app_pid=
[ -e "$work/dir/zembrit.dat" ] && fail "exit wrote a file"
echo "1 passed, 0 failed"
