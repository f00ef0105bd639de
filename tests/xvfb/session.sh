# Sourced by the X tests: usage <script> <program> <screenshot folder>.
# Starts an X server of its own on a free display, and the program in a scratch folder;
# everything is stopped and removed when the script exits.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
program=$(readlink -f "$1")
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    stop_xserver
    rm -rf "$work"
}
trap cleanup EXIT

start_xserver "$work"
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
