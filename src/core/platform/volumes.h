#pragma once
// The "drives" of this program: the mounted file systems a user can browse, named by their
// root path. They are taken from a mount table; tests replace the table with rows of their own,
// which go through the same filter as the system's. On Windows the drives are the drive
// letters, "C:", as the system has them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace zembrit
{

// A row of the mount table, and a drive once it has passed the filter.
struct Volume {
    Volume(QString rootPath = {}, bool isReady = true, QByteArray fileSystemType = {})
        : root(std::move(rootPath)), ready(isReady), type(std::move(fileSystemType))
    {
    }

    QString root;      // the drive text: a root path such as "/" or "/media/usb"
    bool ready = true; // false: no medium, gone, or otherwise unusable
    QByteArray type;   // the file system type as the mount table names it ("ext4", "proc");
                       // empty when not known, which counts as an ordinary file system
};

using VolumeSource = std::function<QList<Volume>()>;

// The drives among the rows of a mount table: the root "/" first, always, even where the table
// does not list it (a chroot, some containers); then every other mount point once, sorted,
// leaving out pseudo and system file systems by their type, wherever they are mounted.
QList<Volume> drivesFromMountTable(const QList<Volume> &rows);

// The drives of the current mount table.
QList<Volume> volumes();

// Replaces the mount table with rows of a test's own; an empty function restores the system's.
void setVolumeSource(VolumeSource source);

// The root of the volume that holds the path (the longest root that is a prefix of it);
// empty when none does.
QString volumeRootOf(const QString &path);

// Whether the volume with this root exists in the source and is ready.
bool volumeReady(const QString &root);

// Each drive's current directory, kept in memory only: the last one shown on it.
void rememberDirectory(const QString &path);
// The remembered directory of a drive, or its root when it was never visited.
QString rememberedDirectory(const QString &root);
void forgetDirectories();

} // namespace zembrit
