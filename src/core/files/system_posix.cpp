// The system's calls for Linux and other POSIX systems (system.h): names taken at open folder
// descriptors, each call returning errno's error.
#include "core/files/system.h"

#include "core/platform/longpath.h"
#include "core/platform/systemname.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zembrit
{

bool SystemError::isNoSpace() const
{
    return code == ENOSPC || code == EDQUOT;
}

SystemError SystemError::fromCode(int code)
{
    return {code, code != 0 ? qt_error_string(code) : QString()};
}

namespace sys
{

namespace
{

int fdOf(Handle handle)
{
    return int(handle);
}

int fdOf(const OpenFolder &folder)
{
    return int(folder.handle());
}

SystemError lastError()
{
    return SystemError::fromCode(errno);
}

SystemError errorIf(bool failed)
{
    return failed ? lastError() : SystemError();
}

FileStamp stampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.volume = quint64(st.st_dev);
    stamp.id = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

FileOutcome::Node nodeOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FileOutcome::Node::RegularFile;
    case S_IFDIR:
        return FileOutcome::Node::Folder;
    case S_IFIFO:
        return FileOutcome::Node::Pipe;
    case S_IFCHR:
        return FileOutcome::Node::CharDevice;
    case S_IFBLK:
        return FileOutcome::Node::BlockDevice;
    case S_IFSOCK:
        return FileOutcome::Node::Socket;
    default:
        return FileOutcome::Node::Other;
    }
}

QByteArray procPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

// A nameless file can only be given a name through /proc, which a chroot may lack.
bool haveProc()
{
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

constexpr char accessAcl[] = "system.posix_acl_access";

std::vector<QByteArray> attributeNames(int fd)
{
    std::vector<QByteArray> names;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return names;
        std::vector<char> list(size_t(size) + 256);
        const ssize_t length = ::flistxattr(fd, list.data(), list.size());
        if (length < 0 && errno == ERANGE)
            continue; // grew meanwhile
        for (const char *name = list.data(); length > 0 && name < list.data() + length;
             name += std::strlen(name) + 1)
            names.emplace_back(name);
        return names;
    }
    return names;
}

bool attributeValue(int fd, const char *name, std::vector<char> &value)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

} // namespace

// Names

QByteArray nameBytes(const QString &name)
{
    return nameToSystem(name);
}

QByteArray cutName(const QByteArray &name, qsizetype units)
{
    if (name.size() <= units)
        return name;
    qsizetype cut = units;
    while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.left(cut);
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a == b;
}

bool isAlreadyThere(const SystemError &error)
{
    return error.code == EEXIST;
}

bool isNotThere(const SystemError &error)
{
    return error.code == ENOENT;
}

bool refusesLinks(const SystemError &error)
{
    return error.code == EPERM || error.code == EXDEV || error.code == EMLINK ||
           error.code == EOPNOTSUPP;
}

bool isUnsupported(const SystemError &error)
{
    return error.code == EOPNOTSUPP || error.code == EISDIR || error.code == EINVAL;
}

bool stampsChangeTime()
{
    return true;
}

bool renamesOpenFiles()
{
    return true;
}

bool renameMayLeaveSource()
{
    return false;
}

// Folders

qint64 descriptorsLeft()
{
    struct rlimit limit {
    };
    // Past a few thousand no run comes near it: the open ones are not counted then.
    constexpr rlim_t plenty = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= plenty)
        return -1;
    qint64 open = 0;
    for (int fd = 0; rlim_t(fd) < limit.rlim_cur; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            ++open;
    }
    return qint64(limit.rlim_cur) - open;
}

SystemError openFolder(const QString &path, Handle &folder)
{
    const int fd = openLongPath(nameToSystem(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    folder = fd;
    return {};
}

SystemError openOrMakeFolder(const OpenFolder &parent, const QByteArray &name, Handle &folder)
{
    struct stat st;
    if (::fstatat(fdOf(parent), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return lastError();
        if (::mkdirat(fdOf(parent), name.constData(), 0777) != 0 && errno != EEXIST)
            return lastError();
    }
    const int fd = ::openat(fdOf(parent), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    folder = fd;
    return {};
}

void closeFolder(Handle &folder)
{
    closeFile(folder);
}

void holdFolder(const OpenFolder &folder, const std::function<void()> &sweep)
{
    // Every run holds its folder shared; one that gets it alone is the only one there.
    if (::flock(fdOf(folder), LOCK_EX | LOCK_NB) == 0)
        sweep();
    ::flock(fdOf(folder), LOCK_SH);
}

bool holdFolderAlone(const OpenFolder &folder, const std::function<void()> &sweep)
{
    // Runs hold it shared: while this holds it alone, a run that starts waits for its end.
    if (::flock(fdOf(folder), LOCK_EX | LOCK_NB) != 0)
        return false;
    sweep();
    return true;
}

void shareFolder(const OpenFolder &folder)
{
    ::flock(fdOf(folder), LOCK_SH);
}

std::vector<QByteArray> folderEntries(const OpenFolder &folder)
{
    std::vector<QByteArray> names;
    // readdir takes the descriptor it is given: a copy, so the folder's own stays open.
    const int copy = ::dup(fdOf(folder));
    if (copy < 0)
        return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    // The copy shares the folder's reading position: from the start, whoever read it before.
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

Mark temporaryMark(const OpenFolder &folder, const QByteArray &name, QByteArray &value,
                   quint64 &links)
{
    struct stat st;
    if (::fstatat(fdOf(folder), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return Mark::NotAFile;
    links = st.st_nlink;
    const QByteArray path =
        (haveProc() ? procPath(fdOf(folder)) : nameToSystem(folder.path())) + '/' + name;
    char buffer[64];
    const ssize_t size = ::lgetxattr(path.constData(), temporaryname::mark, buffer, sizeof buffer);
    if (size >= 0) {
        value = QByteArray(buffer, size);
        return Mark::Marked;
    }
    if (errno == ENODATA)
        return Mark::Unmarked;
    return errno == ENOTSUP ? Mark::NoMarksHere : Mark::Unknown;
}

bool processAlive(qint64 pid)
{
    return pid != pid_t(pid) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

void removeIn(const OpenFolder &folder, const QByteArray &name)
{
    ::unlinkat(fdOf(folder), name.constData(), 0);
}

SystemError syncFolder(const OpenFolder &folder)
{
    if (::fsync(fdOf(folder)) != 0 && errno != EINVAL && errno != EROFS)
        return lastError();
    return {};
}

bool stampOfFolder(const OpenFolder &folder, FileStamp &stamp)
{
    return !stampOfFile(folder.handle(), stamp).failed();
}

// Files

SystemError openFile(const OpenFolder &folder, const QByteArray &name, Handle &file,
                     FileFacts &facts)
{
    const int dir = fdOf(folder);
    struct stat st;
    // The name itself first, as nearly every name is a regular file: one call. Non-blocking, so
    // that a pipe never waits for a writer (a regular file reads the same either way); a link
    // (ELOOP) and anything that cannot be opened so are looked at by their name.
    int fd =
        ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return lastError();
        facts.isLink = S_ISLNK(st.st_mode);
        if (facts.isLink && ::fstatat(dir, name.constData(), &st, 0) != 0)
            return lastError();
        facts.node = nodeOf(st.st_mode);
        if (!S_ISREG(st.st_mode))
            return {};
        if (!facts.isLink)
            return SystemError::fromCode(openError);
        fd = ::openat(dir, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return lastError();
    }
    file = fd;
    if (::fstat(fd, &st) != 0)
        return lastError();
    facts.node = nodeOf(st.st_mode);
    if (!S_ISREG(st.st_mode))
        return {};
    facts.stamp = stampOf(st);
    facts.mode = st.st_mode;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    facts.links = st.st_nlink;
    return {};
}

SystemError openEntry(const OpenFolder &folder, const QByteArray &name, Handle &file,
                      FileStamp &stamp, bool &regular)
{
    const int fd = ::openat(fdOf(folder), name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    file = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return lastError();
    stamp = stampOf(st);
    regular = S_ISREG(st.st_mode);
    // Not from pages cached before another program's write, where they can be dropped.
    if (regular)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return {};
}

void closeFile(Handle &file)
{
    if (file != -1)
        ::close(fdOf(file));
    file = -1;
}

SystemError whereIs(Handle file, const OpenFolder &folder, const QByteArray &name, Location &where)
{
    QByteArray path;
    if (haveProc()) {
        char real[4096];
        const ssize_t length = ::readlink(procPath(fdOf(file)).constData(), real, sizeof real);
        if (length <= 0)
            return lastError();
        path = QByteArray(real, length);
    } else {
        const QByteArray named = nameToSystem(folder.path()) + '/' + name;
        char *real = ::realpath(named.constData(), nullptr);
        if (!real)
            return lastError();
        path = real;
        ::free(real);
        where.foundByPath = path;
    }
    const qsizetype slash = path.lastIndexOf('/');
    where.name = path.mid(slash + 1);
    where.folder = nameFromSystem(slash > 0 ? path.left(slash) : "/");
    return {};
}

namespace
{
enum class FileSystemKind { Local, Fuse, Network };

FileSystemKind fileSystemKind(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return FileSystemKind::Local;
    switch (quint32(fs.f_type)) {
    case 0x65735546: // FUSE (sshfs, virtiofs, ...)
        return FileSystemKind::Fuse;
    case 0x6969:     // NFS
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS (OpenAFS)
    case 0x6B414653: // AFS (kAFS)
    case 0x73757245: // Coda
    case 0x564C:     // NCP
        return FileSystemKind::Network;
    default:
        return FileSystemKind::Local;
    }
}
} // namespace

bool cachesAttributes(Handle file)
{
    return fileSystemKind(fdOf(file)) != FileSystemKind::Local;
}

SystemError stampOfFile(Handle file, FileStamp &stamp, quint64 *links)
{
    struct stat st;
    if (::fstat(fdOf(file), &st) != 0)
        return lastError();
    stamp = stampOf(st);
    if (links)
        *links = st.st_nlink;
    return {};
}

SystemError tryLockFile(Handle file, const FileStamp &, Handle &lock, bool &busy)
{
    busy = false;
    if (::flock(fdOf(file), LOCK_EX | LOCK_NB) == 0)
        return {};
    if (errno == EWOULDBLOCK) {
        busy = true;
        return {};
    }
    if (errno != EBADF)
        return lastError();
    // NFS takes flock as a lock of the whole file, which it grants only to a descriptor open
    // for writing: one is opened for it, to the very file read.
    if (lock == -1) {
        const int writable =
            ::open(procPath(fdOf(file)).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (writable < 0)
            return lastError();
        lock = writable;
    }
    if (::flock(fdOf(lock), LOCK_EX | LOCK_NB) == 0)
        return {};
    busy = errno == EWOULDBLOCK;
    return busy ? SystemError() : lastError();
}

void unlockFile(Handle, Handle &lock)
{
    // The lock goes with the last descriptor of the file read; one of its own is closed here.
    closeFile(lock);
}

bool lockHeld(const FileStamp &)
{
    return false; // flock asks an open file
}

Lease takeLease(Handle file)
{
    // A program that opens the file for writing while the lease is held makes the system send
    // SIGIO, which by default ends this process: a broken lease is asked for (leaseBroken).
    static const bool ignoring = [] {
        struct sigaction current {
        };
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
        return true;
    }();
    Q_UNUSED(ignoring);
    if (::fcntl(fdOf(file), F_SETLEASE, F_RDLCK) == 0)
        return Lease::Held;
    if (errno != EAGAIN)
        return Lease::Unavailable;
    // NFS grants a lease only with a delegation from its server, SMB only with an oplock: a
    // refusal there says nothing of a writer, and the old file is looked at after the rename.
    return fileSystemKind(fdOf(file)) == FileSystemKind::Network ? Lease::Unavailable
                                                                 : Lease::WriterOpen;
}

bool leaseBroken(Handle file)
{
    return ::fcntl(fdOf(file), F_GETLEASE) != F_RDLCK;
}

void dropLease(Handle file)
{
    ::fcntl(fdOf(file), F_SETLEASE, F_UNLCK);
}

bool stampAt(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp)
{
    struct stat st;
    if (::fstatat(fdOf(folder), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    stamp = stampOf(st);
    return true;
}

bool stampThrough(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp)
{
    struct stat st;
    if (::fstatat(fdOf(folder), name.constData(), &st, 0) != 0)
        return false;
    stamp = stampOf(st);
    return true;
}

bool stampOfPath(const QByteArray &path, FileStamp &stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    stamp = stampOf(st);
    return true;
}

bool isPlainFile(const OpenFolder &folder, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(fdOf(folder), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

bool goneSinceRead(Handle file, const OpenFolder &, const QByteArray &, const FileStamp &read)
{
    FileStamp now;
    quint64 links = 0;
    return !stampOfFile(file, now, &links).failed() && (links == 0 || now != read);
}

SystemError checkWritable(const OpenFolder &home, const QByteArray &name, quint32 mode,
                          bool &readOnly)
{
    // No write bit at all is read-only for everybody, as the read-only attribute is elsewhere.
    readOnly = (mode & 0222) == 0;
    if (readOnly)
        return {};
    readOnly = ::faccessat(fdOf(home), name.constData(), W_OK, AT_EACCESS) != 0;
    return errorIf(readOnly);
}

SystemError seekStart(Handle file)
{
    return errorIf(::lseek(fdOf(file), 0, SEEK_SET) < 0);
}

SystemError readSome(Handle file, char *buffer, qsizetype size, qsizetype &got)
{
    for (;;) {
        const ssize_t read = ::read(fdOf(file), buffer, size_t(size));
        if (read >= 0) {
            got = read;
            return {};
        }
        if (errno != EINTR)
            return lastError();
    }
}

SystemError readAt(Handle file, qint64 offset, char *buffer, qsizetype size, qsizetype &got)
{
    for (;;) {
        const ssize_t read = ::pread(fdOf(file), buffer, size_t(size), off_t(offset));
        if (read >= 0) {
            got = read;
            return {};
        }
        if (errno != EINTR)
            return lastError();
    }
}

SystemError writeAll(Handle file, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fdOf(file), data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        data += written;
        size -= written;
    }
    return {};
}

// The data; the metadata of a new file (its size aside: fdatasync keeps what reading needs)
// reaches the disk with the sync of its folder after the renames, which commits the file
// system's journal, where every change made before it is.
SystemError syncFile(Handle file)
{
    return errorIf(::fdatasync(fdOf(file)) != 0);
}

void startWriteBack(Handle file, qint64 offset, qint64 size)
{
#ifdef __linux__
    ::sync_file_range(fdOf(file), offset, size, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

SystemError syncRead(Handle file, const OpenFolder &, const QByteArray &, const FileStamp &read)
{
    // A file nobody has changed for two minutes (its change time, which no program can set
    // back) is on disk already: the system writes dirty data back within half a minute and
    // commits its journal every few seconds. Only a file changed lately costs a sync.
    constexpr qint64 settledNanoseconds = 120LL * 1000 * 1000 * 1000;
    struct timespec now {
    };
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
        qint64(now.tv_sec) * 1000000000 + now.tv_nsec - read.changed > settledNanoseconds)
        return {};
    return errorIf(::fdatasync(fdOf(file)) != 0 && errno != EINVAL);
}

SystemError createNameless(const OpenFolder &folder, Handle &file)
{
    if (!haveProc())
        return SystemError::fromCode(EOPNOTSUPP);
    const int fd = ::openat(fdOf(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    file = fd;
    return {};
}

SystemError createNamed(const OpenFolder &folder, const QByteArray &name, Handle &file)
{
    const int fd =
        ::openat(fdOf(folder), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    file = fd;
    return {};
}

SystemError openToAppend(const OpenFolder &folder, const QByteArray &name, Handle &file)
{
    const int fd = ::openat(fdOf(folder), name.constData(),
                            O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    struct stat st;
    SystemError error;
    if (::fstat(fd, &st) != 0)
        error = lastError();
    else if (!S_ISREG(st.st_mode))
        error = SystemError::fromCode(EINVAL);
    if (error.failed()) {
        ::close(fd);
        return error;
    }
    file = fd;
    return {};
}

bool canLinkOpen()
{
    return haveProc();
}

SystemError linkOpen(Handle file, const OpenFolder &to, const QByteArray &name)
{
    return errorIf(::linkat(AT_FDCWD, procPath(fdOf(file)).constData(), fdOf(to), name.constData(),
                            AT_SYMLINK_FOLLOW) != 0);
}

SystemError linkName(const OpenFolder &from, const QByteArray &fromName, const OpenFolder &to,
                     const QByteArray &name)
{
    return errorIf(::linkat(fdOf(from), fromName.constData(), fdOf(to), name.constData(), 0) != 0);
}

SystemError ownerOf(Handle file, quint32 &owner, quint32 &group)
{
    struct stat st;
    if (::fstat(fdOf(file), &st) != 0)
        return lastError();
    owner = st.st_uid;
    group = st.st_gid;
    return {};
}

SystemError setOwner(Handle file, quint32 owner, quint32 group)
{
    return errorIf(::fchown(fdOf(file), uid_t(owner), gid_t(group)) != 0);
}

// What from has is set, what to got that from lacks (a folder's default ACL, which a new file
// inherits) is removed. Other attributes go as far as this process may: an error only when to
// may be left with an access ACL from lacks, which could widen who may read it. A security
// label is the system's policy's to give, and stays.
SystemError copyAttributes(Handle fromHandle, Handle toHandle)
{
    const int from = fdOf(fromHandle);
    const int to = fdOf(toHandle);
    const std::vector<QByteArray> wanted = attributeNames(from);
    for (const QByteArray &name : attributeNames(to)) {
        if (name.startsWith("security.") ||
            std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(to, name.constData()) != 0 && name == accessAcl && errno != ENODATA)
            return lastError();
    }
    std::vector<char> value;
    for (const QByteArray &name : wanted) {
        if (!attributeValue(from, name.constData(), value)) {
            if (name == accessAcl && ::fremovexattr(to, accessAcl) != 0 && errno != ENODATA)
                return lastError();
            continue;
        }
        if (::fsetxattr(to, name.constData(), value.data(), value.size(), 0) != 0 &&
            name == accessAcl && ::fremovexattr(to, accessAcl) != 0 && errno != ENODATA)
            return lastError();
    }
    return {};
}

SystemError setMode(Handle file, quint32 mode)
{
    return errorIf(::fchmod(fdOf(file), mode_t(mode)) != 0);
}

void markTemporary(Handle file, const QByteArray &tag)
{
    ::fsetxattr(fdOf(file), temporaryname::mark, tag.constData(), size_t(tag.size()), 0);
}

void unmarkTemporary(Handle file, quint32)
{
    ::fremovexattr(fdOf(file), temporaryname::mark);
}

void readyToReplace(Handle, Handle, quint32) {}

SystemError renameIn(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    return errorIf(::renameat(fdOf(folder), from.constData(), fdOf(folder), to.constData()) != 0);
}

} // namespace sys

} // namespace zembrit
