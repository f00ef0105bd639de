#!/usr/bin/env bash
# Makes the Debian package build/zembrit_<version>_<arch>.deb: installs what is missing and
# builds (scripts/setup.sh), then packs what `cmake --install` installs under /usr and has
# lintian check it.
# Install it with:  sudo apt-get install ./build/zembrit_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
cpack -G DEB
# Debian's own check of the package (scripts/setup.sh installs lintian); README names what it
# may still say.
lintian --fail-on error,warning zembrit_*.deb
ls -1 "$PWD"/zembrit_*.deb
