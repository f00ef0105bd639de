#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest: the Linux build's, then the Windows build's
# test programs under wine (scripts/windows/test.sh, which builds the Windows zip first).
# Arguments go to CTest, both times.
# The Windows tests need Qt for Windows (scripts/windows/qt.sh says where it is looked for).
# Where it is not at hand they are left out, and the last line says so and how to get them;
# with ZEMBRIT_WINDOWS_TESTS=required (as CI has it) that is a failure instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ctest --test-dir build --output-on-failure "$@"
. scripts/windows/qt.sh
if qt_at_hand; then
    bash scripts/windows/test.sh "$@"
    echo "Linux tests and Windows tests (under wine) passed"
elif [ "${ZEMBRIT_WINDOWS_TESTS:-}" = required ]; then
    echo "FAILED: the Windows tests are required (ZEMBRIT_WINDOWS_TESTS=required) but there is" \
         "no Qt for Windows: neither $qt nor ../shared/windows/qt6-mingw-6.4.2-x86_64.tar.xz" \
         "beside the repository" >&2
    exit 1
else
    echo "Linux tests passed; the Windows tests were NOT run: no Qt for Windows here." \
         "'bash scripts/windows/test.sh' builds it from Debian's source into $qt (as root, about" \
         "$qt_build_minutes minutes on two cores, once) and runs them"
fi
