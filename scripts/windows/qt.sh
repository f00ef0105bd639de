# Sourced by the Windows scripts: where Qt for Windows comes from. It is used from
# /opt/qt6-mingw-6.4.2 once there (unpacked or built there earlier: it is kept), else unpacked
# there from qt6-mingw-6.4.2-x86_64.tar.xz in $ZEMBRIT_QT_ARCHIVE_DIR or ../shared/windows beside
# the repository; failing both, build.sh builds it from Debian's source with build-qt.sh.
qt=/opt/qt6-mingw-6.4.2
qt_build_minutes=45 # build-qt.sh on two cores

qt_installed() {
    [ -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ]
}

# Prints the archive's path, if there is one.
qt_archive() {
    local root top dir
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || echo "$root")
    for dir in ${ZEMBRIT_QT_ARCHIVE_DIR:+"$ZEMBRIT_QT_ARCHIVE_DIR"} "$top/../shared/windows" \
               "$root/../shared/windows"; do
        if [ -f "$dir/qt6-mingw-6.4.2-x86_64.tar.xz" ]; then
            echo "$dir/qt6-mingw-6.4.2-x86_64.tar.xz"
            return 0
        fi
    done
    return 1
}

# Whether the Windows build can start without building Qt first.
qt_at_hand() {
    qt_installed || qt_archive >/dev/null
}
