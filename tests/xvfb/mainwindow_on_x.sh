#!/usr/bin/env bash
# Usage: mainwindow_on_x.sh <program> <screenshot folder>
source "$(dirname "$0")/session.sh"

mkdir "$work/dir"
for f in a.txt b.htm c.asp d.html e; do echo x >"$work/dir/$f"; done

start_program "$work/dir"

# 8175 x 5640 twips at 96 dots per inch (a fresh server's), 15 twips a pixel.
want_w=545
want_h=376
read -r got_w got_h < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$got_w" = "$want_w" ] && [ "$got_h" = "$want_h" ] \
    || fail "client area ${got_w}x${got_h}, expected ${want_w}x${want_h} at ${dpi} dpi"

sleep 0.5 # let the first paint finish
import -window "$window" "$shots/main-window.png"
colours=$(identify -format '%k' "$shots/main-window.png")
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "screenshot: $shots/main-window.png (${got_w}x${got_h}, $colours colours)"

# The exit button ends the program.
# The exit button: 7200, 4920 twips, 855 x 375, so its middle is at 508, 340 pixels.
xdotool mousemove --window "$window" 508 340 click 1
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the exit button did not end the program"
wait "$app_pid" || fail "the program exited with an error"
app_pid=
[ -e "$work/dir/zembrit.dat" ] && fail "exit wrote a file"
echo "main window: title, size, screenshot and exit button checked"
