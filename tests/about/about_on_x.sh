#!/usr/bin/env bash
# Usage: about_on_x.sh <program> <screenshot folder>
# Opens the About dialog from the main window in a real X server: it must be centred at its
# fixed size, stay open on Escape and close on Enter; the screenshot shows it over the window.
source "$(dirname "$0")/../xvfb/session.sh"

mkdir "$work/dir"
start_program "$work/dir"

# The About button.
xdotool mousemove --window "$window" "$(px $((6240 + 855 / 2)))" "$(px $((4920 + 375 / 2)))" click 1
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^关于$' | head -n 1) \
    || fail "the About button opened no window titled '关于'"

read -r x y w h < <(xwininfo -id "$about" |
    awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
         /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
[ "$w" = "$(px 4095)" ] && [ "$h" = "$(px 2505)" ] \
    || fail "About client area ${w}x${h}, expected $(px 4095)x$(px 2505)"
[ $(( x - (1024 - w) / 2 )) -ge -1 ] && [ $(( x - (1024 - w) / 2 )) -le 1 ] &&
    [ $(( y - (768 - h) / 2 )) -ge -1 ] && [ $(( y - (768 - h) / 2 )) -le 1 ] \
    || fail "About dialog at ${x},${y} is not centred"

# Hover over the home page link, so that the screenshot shows its underline.
xdotool mousemove --window "$about" "$(px $((120 + 1200 + 300)))" "$(px $((1320 + 90)))"
sleep 0.5
import -window root "$shots/about.png"
colours=$(identify -format '%k' "$shots/about.png")
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "screenshot: $shots/about.png ($colours colours)"

# Keys go to the focused OK button: Escape leaves the dialog open, Enter closes it.
xdotool windowfocus --sync "$about"
xdotool key Escape
sleep 0.5
xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "Escape closed the About dialog"
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^关于$' >/dev/null || break; sleep 0.1; done
xdotool search --onlyvisible --name '^关于$' >/dev/null && fail "Enter did not close the About dialog"

# The main window takes input again: its exit button ends the program.
xdotool mousemove --window "$window" "$(px $((7200 + 855 / 2)))" "$(px $((4920 + 375 / 2)))" click 1
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the exit button did not end the program"
wait "$app_pid" || fail "the program exited with an error"
app_pid=
echo "1 passed, 0 failed"
