#!/usr/bin/env bash
# Usage: deb_in_debian.sh <build folder> <screenshot folder>
# Packs the build with CPack, installs the package with apt-get into a fresh Debian 12 root
# (debootstrap --variant=minbase, then chroot), starts the installed program there as an
# ordinary user on an Xvfb server of the test's own and looks for its main window.
# Exits 77 (skipped) where debootstrap cannot run: not root, no debootstrap, no mount namespace
# for the chroot's mounts, or no Debian mirror in reach.
#
# The debootstrapped root is kept as a tarball in <build folder>/debian-root, with apt's lists and
# downloaded packages, so that later runs make neither again: a first run takes a few minutes
# (debootstrap about one, the download of Qt and its dependencies about two), later ones less.
set -euo pipefail
build=$(readlink -f "$1")
shots=$2
began=$(date +%s)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"
unshare --mount true 2>/dev/null || skip "no mount namespace can be made here for the chroot's mounts"
for tool in Xvfb xdotool import identify cpack wget; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# The Debian mirror this machine's apt uses.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
             2>/dev/null \
         | grep -oE 'https?://[^ ]*/debian/?( |$)' | grep -v security | head -n 1 | tr -d ' ') || true
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
wget -q --spider --tries=2 --timeout=30 "$mirror/dists/bookworm/Release" \
    || skip "the Debian mirror $mirror cannot be reached"

cache=$build/debian-root
tarball=$cache/bookworm-minbase.tar.gz
mkdir -p "$cache/archives/partial" "$cache/lists/partial" "$shots"
work=$(mktemp -d -p "$cache" run.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    # The chroot's mounts lived in a namespace of their own and are gone; never delete through
    # one that is still there.
    if grep -qF " $work/" /proc/self/mounts; then
        echo "left $work in place: something is still mounted inside it" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The package of this build.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$work"/pkg/zembrit_*.deb)

# A fresh root, made once and then unpacked from the tarball.
(
    flock 9
    if [ ! -s "$tarball" ]; then
        t0=$(date +%s)
        mkdir "$work/new"
        # Made in memory, in a mount namespace that takes the memory back when it ends:
        # debootstrap's dpkg syncs every file, which costs minutes on a busy disk.
        unshare --mount -- bash -c '
            set -euo pipefail
            mount -t tmpfs -o size=2g,mode=0755 zembrit-debootstrap "$1"
            debootstrap --variant=minbase bookworm "$1" "$2" >"$3" 2>&1
            rm -f "$1"/var/cache/apt/archives/*.deb
            tar -C "$1" -czf "$4.new" .' \
            debootstrap "$work/new" "$mirror" "$work/debootstrap.log" "$tarball" \
            || { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
        mv "$tarball.new" "$tarball"
        echo "debootstrap: $(($(date +%s) - t0)) s, kept in $tarball"
    else
        echo "debootstrap: reusing $tarball"
    fi
) 9>"$cache/lock"
# An X server of the test's own, on the host; the chroot reaches its socket through a bind mount.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Inside a mount namespace of its own, so that every mount ends with it, whatever happens.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
root=$1 tarball=$2 cache=$3 deb=$4 mirror=$5
# The root lives in memory: unpacking and dpkg go faster, and it vanishes with the namespace.
mount -t tmpfs -o size=3g,mode=0755 zembrit-root "$root"
tar -C "$root" -xzf "$tarball"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mount --bind "$cache/lists" "$root/var/lib/apt/lists"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
chroot "$root" useradd --create-home --shell /bin/sh ann

t0=$(date +%s)
chroot "$root" apt-get update -qq
# Depends alone must be enough: recommended packages are left out.
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/apt.log" 2>&1 \
    || { tail -n 30 "$root/tmp/apt.log" >&2; exit 1; }
echo "apt-get install: $(($(date +%s) - t0)) s"
[ -f "$root/usr/share/qt6/translations/qtbase_zh_CN.qm" ] || { echo "Qt's Chinese translation is missing" >&2; exit 1; }
ls "$root"/usr/share/fonts/truetype/wqy/*.ttc >/dev/null || { echo "the CJK font is missing" >&2; exit 1; }
exec chroot --userspec=ann:ann "$root" env -i HOME=/home/ann PATH=/usr/bin:/bin \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" zembrit
INSIDE
mkdir "$work/root"
unshare --mount -- bash "$work/inside.sh" "$work/root" "$tarball" "$cache" "$deb" "$mirror" \
    >"$work/inside.log" 2>&1 &
app_pid=$!

# The installed program's main window, by its title, looked for as long as the chroot's side
# runs (apt-get first); CTest's timeout bounds the whole.
window=
while kill -0 "$app_pid" 2>/dev/null; do
    window=$(xdotool search --onlyvisible --name '^Zembrit Ver 1\.0$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.5
done
cat "$work/inside.log"
[ -n "$window" ] || fail "no window titled 'Zembrit Ver 1.0' appeared"

sleep 1 # let the first paint finish
import -window "$window" "$shots/installed-main-window.png"
colours=$(identify -format '%k' "$shots/installed-main-window.png")
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"

kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "installed $(basename "$deb") into a fresh Debian 12 root; main window seen;" \
     "screenshot $shots/installed-main-window.png; $(($(date +%s) - began)) s in all"
