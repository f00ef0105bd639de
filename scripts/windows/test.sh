#!/usr/bin/env bash
# Builds the Windows program and its test programs (build.sh --all), then runs every test
# program under wine through CTest, as on Linux: offscreen Qt, Simplified-Chinese Windows; and,
# in the same CTest run, the check of the zip's licences, notice, read-me and sources zip.
# CI (.ci/run) runs it after the Linux tests.
# Usage: bash scripts/windows/test.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/build.sh --all
export WINEPREFIX="$PWD/build-win/wine" WINEDEBUG=-all
# One wine server for the whole run, started here: a server that a test program started would
# keep CTest's output pipe open, and CTest would wait for it forever. The prefix is made once
# (about half a minute); nothing of wine outlives the tests.
mkdir -p "$WINEPREFIX"
wineserver --kill 2>/dev/null || true
wineserver --persistent </dev/null >/dev/null 2>&1
trap 'wineserver --kill 2>/dev/null || true' EXIT
scripts/windows/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
# The test programs run side by side (each in folders of its own), the crash test, which takes
# longest under wine, first: a few minutes less on two cores.
ctest --test-dir build-win --output-on-failure --parallel "$(nproc)" "$@"
