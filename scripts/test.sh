#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest: the Linux build's, then the Windows build's
# test programs under wine (scripts/windows/test.sh, which builds the Windows zip first).
# Arguments go to CTest, both times.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ctest --test-dir build --output-on-failure "$@"
bash scripts/windows/test.sh "$@"
