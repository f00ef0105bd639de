#pragma once
// Existence tests, folders and copies, each failure carrying the system's reason.
#include <QString>

namespace zembrit
{

// Joins a directory and a name without doubling the separator at a root.
QString joinPath(const QString &directory, const QString &name);

// The form a path is shown in: native separators, a root ends in its separator, nothing else does.
QString displayPath(const QString &path);

// Anything of that name: files, folders, links, hidden or not.
bool entryExists(const QString &path);

// An ordinary, visible file (no folder, no dot file).
bool ordinaryFileExists(const QString &path);

// Makes the folder; empty text on success, otherwise the reason.
QString makeFolder(const QString &path);

// Makes the folder and any missing folder above it; empty text on success, otherwise the reason.
QString makeFolderPath(const QString &path);

// Copies source to destination, replacing an older copy. Empty text on success.
QString copyFileOver(const QString &source, const QString &destination);

} // namespace zembrit
