# Sourced by the X tests: usage <script> <program> <screenshot folder>.
# Starts an X server of its own on a free display, and the program in a scratch folder;
# everything is stopped and removed when the script exits.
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

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

# Chinese captions need a font that has the characters.
[ -n "$(fc-list ':lang=zh-cn' family)" ] || fail "no font with Chinese characters is installed"

# A fresh server sets no Xft.dpi, so Qt lays out at 96 dots per inch.
dpi=96
px() { echo $(( ($1 * dpi + 720) / 1440 )); }

# start_program <folder>: starts the program there and sets $window to its main window.
start_program() {
    (cd "$1" && exec "$program") &
    app_pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zembrit Ver 1\.0$' | head -n 1) \
        || fail "no window titled 'Zembrit Ver 1.0' appeared"
}
