#pragma once
// Paths of any length on POSIX: the system refuses a path of PATH_MAX bytes or more in one call
// (ENAMETOOLONG), yet folders nest deeper than that. Such a path is walked a folder at a time,
// each opened relative to the one before; a shorter one goes to the system as it is. POSIX only.
#include <QByteArray>

#include <sys/stat.h>

namespace zembrit
{

// open(2) of the path; -1 with errno set as the system's call would.
int openLongPath(const QByteArray &path, int flags, mode_t mode = 0);

// stat(2), or lstat(2) where followLast is false; -1 with errno set.
int statLongPath(const QByteArray &path, struct stat &status, bool followLast);

} // namespace zembrit
