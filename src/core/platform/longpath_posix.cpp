/*
 * Reaches a path too long for one system call by stepping through its folders with openat, holding
 * one folder open between steps. Both functions hand a path that fits straight to the system.
 * Otherwise openLongPath walks to the last name, and statLongPath uses that walk to open the
 * parent before it asks fstatat about the name.
 */
#include "core/platform/longpath.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace zembrit
{

namespace
{
// A descriptor that closes itself; AT_FDCWD (the working folder) is never closed.
class FolderHandle
{
public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle() { reset(-1); }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0) {
            // close may change errno, and an early return -1 runs this through the destructor
            // before the caller reads the reason.
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

bool fitsOneCall(const QByteArray &path)
{
    // PATH_MAX counts the closing NUL, so where it is 4096 the longest path that fits has 4095
    // bytes.
    return path.size() < PATH_MAX;
}
} // namespace

int openLongPath(const QByteArray &path, int flags, mode_t mode)
{
    if (fitsOneCall(path))
        return ::open(path.constData(), flags, mode);
    const bool absolute = path.startsWith('/');
    FolderHandle folder(absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD);
    if (absolute && folder.get() < 0)
        return -1;
    // Every folder on the way, then the last name (a path ending in '/' names the folder).
    qsizetype start = absolute ? 1 : 0;
    for (;;) {
        const qsizetype slash = path.indexOf('/', start);
        if (slash < 0)
            break;
        const QByteArray name = path.mid(start, slash - start);
        start = slash + 1;
        // A doubled slash gives an empty name, which openat would refuse with ENOENT.
        if (name.isEmpty())
            continue;
        const int next = ::openat(folder.get(), name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            return -1;
        folder.reset(next);
    }
    const QByteArray last = path.mid(start);
    return ::openat(folder.get(), last.isEmpty() ? "." : last.constData(), flags, mode);
}

int statLongPath(const QByteArray &path, struct stat &status, bool followLast)
{
    if (fitsOneCall(path))
        return followLast ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status);
    QByteArray parent = path;
    // Without its trailing slashes "a/b//" splits into parent "a/" and name "b"; otherwise the
    // name would be empty.
    while (parent.size() > 1 && parent.endsWith('/'))
        parent.chop(1);
    const qsizetype slash = parent.lastIndexOf('/');
    const QByteArray name = parent.mid(slash + 1);
    parent.truncate(slash < 0 ? 0 : slash + 1);
    FolderHandle folder(parent.isEmpty() ? AT_FDCWD
                                         : openLongPath(parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
    // AT_FDCWD is negative too, yet it is a valid starting folder and no failure.
    if (folder.get() < 0 && folder.get() != AT_FDCWD)
        return -1;
    return ::fstatat(folder.get(), name.constData(), &status, followLast ? 0 : AT_SYMLINK_NOFOLLOW);
}

} // namespace zembrit
