#pragma once
// Listing a directory, with the system's reason when it cannot be read.
#include <QString>
#include <QStringList>

namespace zembrit
{

struct DirectoryListing {
    QStringList names;
    QString error; // empty when the directory could be read
    bool ok() const { return error.isEmpty(); }
};

// Sorted by name without regard to case (exact order breaks ties), dot entries left out.
void sortNames(QStringList &names);

// The ordinary, non-hidden files of a directory (links to files included).
DirectoryListing listFiles(const QString &path);

// The non-hidden subfolders of a directory.
DirectoryListing listFolders(const QString &path);

// The working folder, its name's own bytes carried as systemname.h says: never a look-alike's.
QString currentDirectory();

// The path made absolute against the working folder and cleaned, with native separators.
QString absoluteDirectoryPath(const QString &path);

// Whether the path leads to a folder (through links), taken by its name's own bytes.
bool isFolder(const QString &path);

// Whether anything is there under that name (a dangling link too), by its name's own bytes.
bool isEntry(const QString &path);

} // namespace zembrit
