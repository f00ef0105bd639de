#pragma once
// The "drives" of this program: the mounted file systems a user can browse, named by their
// root path. Tests replace the source to simulate a drive that is not ready.
#include <QList>
#include <QString>
#include <functional>

namespace zembrit {

struct Volume {
    QString root;       // the drive text: a root path such as "/" or "/media/usb"
    bool ready = true;  // false: no medium, gone, or otherwise unusable
};

using VolumeSource = std::function<QList<Volume>()>;

// The volumes of the current source, sorted by root.
QList<Volume> volumes();

// Replaces the source; an empty function restores the system's mounted volumes.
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
