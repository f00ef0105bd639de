/*
 * Puts one face on the system halves in detail: a listing arrives unsorted and is sorted here, and
 * a failed one passes through with its error and no names. Relative paths are resolved against
 * currentDirectory().
 */
#include "core/platform/directory.h"

#include "core/platform/directory_system.h"
#include "core/platform/fileops.h"

#include <QDir>

#include <algorithm>

namespace zembrit
{

void sortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case are equal to the first comparison; the exact one then
        // puts "A.txt" before "a.txt", so the result does not depend on the order the system
        // listed them in.
        return c != 0 ? c < 0 : a < b;
    });
}

DirectoryListing listFiles(const QString &path)
{
    DirectoryListing result = detail::listNames(path, detail::Wanted::Files);
    sortNames(result.names);
    return result;
}

DirectoryListing listFolders(const QString &path)
{
    DirectoryListing result = detail::listNames(path, detail::Wanted::Folders);
    sortNames(result.names);
    return result;
}

QString currentDirectory()
{
    return detail::workingFolder();
}

QString absoluteDirectoryPath(const QString &path)
{
    // QDir would take the working folder through the locale's decoding, losing stray bytes.
    return displayPath(QDir::isAbsolutePath(path) ? path : joinPath(currentDirectory(), path));
}

bool isFolder(const QString &path)
{
    return detail::folderAt(path);
}

bool isEntry(const QString &path)
{
    return detail::entryAt(path);
}

} // namespace zembrit
