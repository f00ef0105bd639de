#!/usr/bin/env bash
# Installs what is missing (Debian packages, as root), then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libuchardet-dev libxxhash-dev qt6-base-dev qt6-base-dev-tools libqt6test6
          qt6-translations-l10n fonts-wqy-microhei xvfb xauth xdotool x11-utils imagemagick acl attr
          librsvg2-bin desktop-file-utils appstream bindfs dpkg-dev file debootstrap lintian man-db)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
