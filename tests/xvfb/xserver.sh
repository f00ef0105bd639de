# shellcheck shell=bash
# Sourced by the scripts that need an X server of their own (session.sh for the X tests, and
# scripts/windows/screenshot.sh). start_xserver <scratch folder> starts Xvfb on a free display
# and exports DISPLAY; stop_xserver stops it (call it from the caller's exit trap).
xserver_pid=
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xserver() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" 2>/dev/null &
    xserver_pid=$!
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || fail "Xvfb did not start"
    DISPLAY=":$(cat "$1/display")"
    export DISPLAY
}

stop_xserver() {
    if [ -n "$xserver_pid" ]; then kill "$xserver_pid" 2>/dev/null || true; fi
}
