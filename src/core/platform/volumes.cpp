#include "core/platform/volumes.h"

#include "core/platform/fileops.h"
#include "core/platform/volumes_system.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace zembrit
{

namespace
{

// File systems that hold the kernel's or the system's own state, not a user's files. They are
// recognised by type because the places vary: udisks mounts a USB stick under /run/media/<user>
// on some systems, so a rule by place would hide it. Memory file systems (tmpfs, ramfs) are left
// out too: they carry /run, /dev/shm and the like, and what a user keeps there (/tmp) stays
// reachable from "/". squashfs is the read-only image of an installed snap.
bool isSystemType(const QByteArray &type)
{
    static const QList<QByteArray> systemTypes = {
        "autofs",     "binfmt_misc", "bpf",        "cgroup",
        "cgroup2",    "configfs",    "debugfs",    "devpts",
        "devtmpfs",   "efivarfs",    "fuse.lxcfs", "fusectl",
        "hugetlbfs",  "mqueue",      "nfsd",       "nsfs",
        "proc",       "pstore",      "ramfs",      "rootfs",
        "rpc_pipefs", "securityfs",  "selinuxfs",  "squashfs",
        "sysfs",      "tmpfs",       "tracefs",    "fuse.gvfsd-fuse",
        "fuse.portal"};
    return systemTypes.contains(type);
}

VolumeSource &source()
{
    static VolumeSource s;
    return s;
}

QHash<QString, QString> &remembered()
{
    static QHash<QString, QString> map;
    return map;
}

bool isUnder(const QString &path, const QString &root)
{
    if (path == root)
        return true;
    if (!path.startsWith(root))
        return false;
    return root.endsWith(QDir::separator()) || root.endsWith(u'/') ||
           path.at(root.size()) == QDir::separator() || path.at(root.size()) == u'/';
}

} // namespace

QList<Volume> drivesFromMountTable(const QList<Volume> &rows)
{
    const QString top = displayPath(QDir::rootPath());
    // A mount point mounted again hides what was there: its last row is the one in use.
    QHash<QString, Volume> byRoot;
    for (const Volume &row : rows) {
        Volume drive = row;
        drive.root = displayPath(row.root);
        byRoot.insert(drive.root, drive);
    }
    Volume root = byRoot.take(top);
    root.root = top; // whatever its type: an overlay in a container, a tmpfs on a live system

    QList<Volume> others;
    for (const Volume &drive : std::as_const(byRoot)) {
        if (isSystemType(drive.type))
            continue;
        // A file mounted over a file (a container's /etc/hosts) is no place to browse.
        if (QFileInfo(drive.root).isFile())
            continue;
        others.append(drive);
    }
    std::sort(others.begin(), others.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    others.prepend(root);
    return others;
}

QList<Volume> volumes()
{
    return source() ? drivesFromMountTable(source()()) : detail::systemVolumes();
}

void setVolumeSource(VolumeSource s)
{
    source() = std::move(s);
}

QString volumeRootOf(const QString &path)
{
    QString best;
    const QString clean = displayPath(path);
    for (const Volume &v : volumes()) {
        if (isUnder(clean, v.root) && v.root.size() > best.size())
            best = v.root;
    }
    return best;
}

bool volumeReady(const QString &root)
{
    for (const Volume &v : volumes()) {
        if (v.root == root)
            return v.ready;
    }
    return false;
}

void rememberDirectory(const QString &path)
{
    const QString root = volumeRootOf(path);
    if (!root.isEmpty())
        remembered().insert(root, displayPath(path));
}

QString rememberedDirectory(const QString &root)
{
    return remembered().value(root, root);
}

void forgetDirectories()
{
    remembered().clear();
}

} // namespace zembrit
