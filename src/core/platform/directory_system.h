#pragma once
// The system half of directory.h: one file per system (directory_posix.cpp,
// directory_windows.cpp), chosen in src/core/CMakeLists.txt.
#include "core/platform/directory.h"

namespace zembrit::detail
{

enum class Wanted { Files, Folders };

// The names of the wanted kind, unsorted, hidden ones left out; or the system's reason.
DirectoryListing listNames(const QString &path, Wanted wanted);

// The working folder as the system names it.
QString workingFolder();
bool folderAt(const QString &path);
bool entryAt(const QString &path);

} // namespace zembrit::detail
