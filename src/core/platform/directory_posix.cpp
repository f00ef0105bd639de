#include "core/platform/directory_system.h"

#include "core/platform/longpath.h"
#include "core/platform/systemname.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrit::detail
{

DirectoryListing listNames(const QString &path, Wanted wanted)
{
    DirectoryListing result;
    const auto failed = [&result] {
        result.names.clear();
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    };
    const int fd = openLongPath(nameToSystem(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed();
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return failed();
    }
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.') // dot entries are the hidden ones
            continue;
        // Through a link, as the file list shows it.
        struct stat status;
        if (::fstatat(fd, name, &status, 0) != 0)
            continue;
        const bool match =
            wanted == Wanted::Files ? S_ISREG(status.st_mode) : S_ISDIR(status.st_mode);
        if (match) // the name's own bytes, whatever they are: two names never become one
            result.names.append(nameFromSystem(name));
    }
    const int readError = errno;
    ::closedir(folder);
    if (readError != 0) {
        errno = readError;
        return failed();
    }
    return result;
}

QString workingFolder()
{
    // getcwd's bytes as they are; QDir::currentPath() decodes them and turns a stray byte into
    // U+FFFD, which may be the name of another folder.
    if (char *path = ::getcwd(nullptr, 0)) {
        const QString name = nameFromSystem(path);
        ::free(path);
        return name;
    }
    return QStringLiteral(".");
}

bool folderAt(const QString &path)
{
    struct stat status;
    const QByteArray bytes = nameToSystem(path);
    return !bytes.isEmpty() && statLongPath(bytes, status, true) == 0 && S_ISDIR(status.st_mode);
}

bool entryAt(const QString &path)
{
    struct stat status;
    const QByteArray bytes = nameToSystem(path);
    return !bytes.isEmpty() && statLongPath(bytes, status, false) == 0;
}

} // namespace zembrit::detail
