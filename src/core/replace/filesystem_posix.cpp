// The file system half for Linux and other POSIX systems.
#include "core/replace/filesystem.h"

#include "core/platform/systemname.h"
#include "core/replace/testhooks.h"

#include <QFile>
#include <QRandomGenerator>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

int fdOf(qintptr handle)
{
    return int(handle);
}

FileOutcome failure(Problem problem, int error)
{
    const SystemError system = SystemError::fromCode(error);
    return FileOutcome::failed(problem, system.code, system.text);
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

// The stamp the system gives for a file last stamped known; the one known where a test has
// attributes served stale.
FileStamp stampSeen(const struct stat &st, const FileStamp &known)
{
    return staleAttributes() ? known : stampOf(st);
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

FileOutcome notRegular(mode_t mode)
{
    FileOutcome outcome = FileOutcome::skipped(Problem::NotRegularFile);
    outcome.node = nodeOf(mode);
    return outcome;
}

// Our temporary files: ".<name>.zembrit-<pid>-<run>-XXXXXX", a dot first so that the file
// list hides them.
QByteArray tempName(const QByteArray &name)
{
    // Short enough for any name to fit, cut at a UTF-8 character boundary.
    QByteArray base = name;
    constexpr qsizetype maxBase = 200;
    if (base.size() > maxBase) {
        qsizetype cut = maxBase;
        while (cut > 0 && (uchar(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    return '.' + base + temporaryname::suffix();
}

// Marks a temporary file of ours as such, where the file system has user attributes; the mark
// goes again just before the file takes its real name.
void markTemporary(int fd)
{
    const QByteArray &tag = temporaryname::runTag();
    ::fsetxattr(fd, temporaryname::mark, tag.constData(), size_t(tag.size()), 0);
}

void unmarkTemporary(int fd)
{
    ::fremovexattr(fd, temporaryname::mark);
}

bool isAlive(qint64 pid)
{
    return pid != pid_t(pid) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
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

// Gives the nameless file fd the name of a new temporary file in folder; returns it, or empty
// with errno set.
QByteArray linkUnderTempName(int fd, int folder, const QByteArray &forName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = tempName(forName);
        if (::linkat(AT_FDCWD, procPath(fd).constData(), folder, temp.constData(),
                     AT_SYMLINK_FOLLOW) == 0)
            return temp;
        if (errno != EEXIST)
            return QByteArray();
    }
    return QByteArray();
}

// The same, for whatever file the name leads to now; the caller checks that it is the one read.
QByteArray linkNameUnderTempName(int fromFolder, const QByteArray &fromName, int folder,
                                 const QByteArray &forName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = tempName(forName);
        if (::linkat(fromFolder, fromName.constData(), folder, temp.constData(), 0) == 0)
            return temp;
        if (errno != EEXIST)
            return QByteArray();
    }
    return QByteArray();
}

// A new file in folder for forName: nameless where the file system allows, so that a killed
// run leaves nothing; otherwise under a temporary name, set in tempOut. -1 with errno set.
int createBeside(int folder, const QByteArray &forName, QByteArray &tempOut)
{
    tempOut.clear();
    int fd = -1;
    if (haveProc()) {
        fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = tempName(forName);
        fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            tempOut = temp;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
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

// Makes the extended attributes of to exactly those of from, ACLs among them: what from has is
// set, what the new file got that from lacks (a folder's default ACL, which a new file
// inherits) is removed. Other attributes go as far as this process may; false (errno set) only
// when to may be left with an access ACL from lacks, which could widen who may read it. A
// security label is the system's policy's to give, and stays.
bool makeAttributesLike(int from, int to)
{
    const std::vector<QByteArray> wanted = attributeNames(from);
    for (const QByteArray &name : attributeNames(to)) {
        if (name.startsWith("security.") ||
            std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(to, name.constData()) != 0 && name == accessAcl && errno != ENODATA)
            return false;
    }
    std::vector<char> value;
    for (const QByteArray &name : wanted) {
        if (!attributeValue(from, name.constData(), value)) {
            if (name == accessAcl && ::fremovexattr(to, accessAcl) != 0 && errno != ENODATA)
                return false;
            continue;
        }
        if (::fsetxattr(to, name.constData(), value.data(), value.size(), 0) != 0 &&
            name == accessAcl && ::fremovexattr(to, accessAcl) != 0 && errno != ENODATA)
            return false;
    }
    return true;
}

// File systems whose attributes the kernel caches for a while (network and FUSE file
// systems, by their magic numbers): there a change by another program may not show in them.
bool cachesAttributes(int fd)
{
    if (staleAttributes())
        return true;
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (quint32(fs.f_type)) {
    case 0x65735546: // FUSE (sshfs, virtiofs, ...)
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
        return true;
    default:
        return false;
    }
}

} // namespace

bool SystemError::isNoSpace() const
{
    return code == ENOSPC || code == EDQUOT;
}

SystemError SystemError::fromCode(int code)
{
    return {code, code != 0 ? qt_error_string(code) : QString()};
}

// Folder

void Folder::close()
{
    if (m_handle != -1)
        ::close(fdOf(m_handle));
    m_handle = -1;
}

SystemError Folder::open(const QString &path)
{
    close();
    m_path = path;
    const int fd = ::open(nameToSystem(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromCode(errno);
    m_handle = fd;
    return {};
}

SystemError Folder::openOrMake(const Folder &parent, const QString &name)
{
    close();
    m_path = parent.m_path.endsWith(u'/') ? parent.m_path + name : parent.m_path + u'/' + name;
    const QByteArray bytes = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(fdOf(parent.m_handle), bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return SystemError::fromCode(errno);
        if (::mkdirat(fdOf(parent.m_handle), bytes.constData(), 0777) != 0 && errno != EEXIST)
            return SystemError::fromCode(errno);
    }
    const int fd =
        ::openat(fdOf(parent.m_handle), bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromCode(errno);
    m_handle = fd;
    return {};
}

namespace
{
// Whether the entry name of folder is a temporary file that a run of ours left: a regular file
// of our names' form that carries our mark naming the same run, or, with no mark (a file system
// without user attributes, a back-up that is a link of the user's file), whose process is gone.
bool isStaleTemporary(int folder, const QString &folderPath, const char *name)
{
    QByteArray tag;
    qint64 pid = 0;
    struct stat st;
    if (!temporaryname::parse(name, tag, pid) ||
        ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QByteArray path =
        (haveProc() ? procPath(folder) : nameToSystem(folderPath)) + '/' + QByteArray(name);
    char value[64];
    const ssize_t size = ::lgetxattr(path.constData(), temporaryname::mark, value, sizeof value);
    if (size >= 0)
        return QByteArrayView(value, size) == tag;
    if (errno != ENODATA && errno != ENOTSUP)
        return false;
    return !isAlive(pid);
}
} // namespace

void Folder::holdAndSweep()
{
    const int fd = fdOf(m_handle);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other run works here: a temporary file of ours here is a killed run's.
        if (DIR *dir = ::fdopendir(::dup(fd))) {
            std::vector<QByteArray> stale;
            while (const dirent *entry = ::readdir(dir)) {
                if (isStaleTemporary(fd, m_path, entry->d_name))
                    stale.emplace_back(entry->d_name);
            }
            ::closedir(dir);
            for (const QByteArray &name : stale)
                ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::flock(fd, LOCK_SH);
}

SystemError Folder::sync() const
{
    if (::fsync(fdOf(m_handle)) != 0 && errno != EINVAL && errno != EROFS)
        return SystemError::fromCode(errno);
    return {};
}

bool Folder::isOnVolume(quint64 volume) const
{
    struct stat st;
    return ::fstat(fdOf(m_handle), &st) == 0 && quint64(st.st_dev) == volume;
}

// SourceFile

SourceFile::~SourceFile()
{
    if (m_handle != -1)
        ::close(fdOf(m_handle));
}

FileOutcome SourceFile::open(const Folder &folder, const QString &name)
{
    // The name's own bytes, as the list read them: never those of a name that looks the same.
    const QByteArray bytes = nameToSystem(name);
    if (bytes.isEmpty())
        return FileOutcome::failed(Problem::NameNotText);
    const int dir = fdOf(folder.m_handle);
    struct stat st;
    if (::fstatat(dir, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(Problem::ReadFailed, errno);
    m_isLink = S_ISLNK(st.st_mode);
    if (m_isLink && ::fstatat(dir, bytes.constData(), &st, 0) != 0)
        return failure(Problem::ReadFailed, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
    // Non-blocking, in case it has become a pipe since: an open then never waits for a writer.
    const int fd = ::openat(dir, bytes.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failure(Problem::ReadFailed, errno);
    m_handle = fd;
    if (::fstat(fd, &st) != 0)
        return failure(Problem::ReadFailed, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(st.st_mode);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_stamp = stampOf(st);
    m_mode = st.st_mode;
    m_owner = st.st_uid;
    m_group = st.st_gid;
    m_links = st.st_nlink;
    m_cachesAttributes = zembrit::cachesAttributes(fd);

    // Where a new version goes: beside the file itself. For a link, the system says where the
    // open file is.
    if (!m_isLink) {
        m_home.m_handle = ::dup(dir);
        m_home.m_path = folder.m_path;
        m_homeName = bytes;
        return FileOutcome::unchanged();
    }
    QByteArray path;
    if (haveProc()) {
        char real[4096];
        const ssize_t length = ::readlink(procPath(fd).constData(), real, sizeof real);
        if (length <= 0)
            return failure(Problem::ReadFailed, errno);
        path = QByteArray(real, length);
    } else {
        char *real = ::realpath(nameToSystem(folder.m_path + u'/' + name).constData(), nullptr);
        if (!real)
            return failure(Problem::ReadFailed, errno);
        path = real;
        ::free(real);
        struct stat named;
        if (::stat(path.constData(), &named) != 0 || stampOf(named) != m_stamp)
            return FileOutcome::failed(Problem::ChangedDuringRun);
    }
    const qsizetype slash = path.lastIndexOf('/');
    m_homeName = path.mid(slash + 1);
    if (SystemError error = m_home.open(nameFromSystem(slash > 0 ? path.left(slash) : "/"));
        error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    // Held as the run's own folder is, so that no run starting there takes our temporary files
    // in it for a killed run's.
    ::flock(fdOf(m_home.m_handle), LOCK_SH);
    return FileOutcome::unchanged();
}

SystemError SourceFile::seekStart()
{
    if (::lseek(fdOf(m_handle), 0, SEEK_SET) < 0)
        return SystemError::fromCode(errno);
    return {};
}

qsizetype SourceFile::readSome(char *buffer, qsizetype size, SystemError &error)
{
    for (;;) {
        const ssize_t got = ::read(fdOf(m_handle), buffer, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            error = SystemError::fromCode(errno);
            return -1;
        }
    }
}

FileOutcome SourceFile::checkWritable() const
{
    // No write bit at all is read-only for everybody, as the read-only attribute is elsewhere.
    if ((m_mode & 0222) == 0)
        return FileOutcome::failed(Problem::ReadOnly);
    if (::faccessat(fdOf(m_home.m_handle), m_homeName.constData(), W_OK, AT_EACCESS) != 0)
        return failure(Problem::ReadOnly, errno);
    return FileOutcome::unchanged();
}

bool SourceFile::isUnchanged() const
{
    struct stat st;
    return ::fstat(fdOf(m_handle), &st) == 0 && stampSeen(st, m_stamp) == m_stamp;
}

bool SourceFile::contentAsRead() const
{
    if (!m_readHash)
        return false;
    const int fd = ::openat(fdOf(m_home.m_handle), m_homeName.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                quint64(st.st_dev) == m_stamp.volume && quint64(st.st_ino) == m_stamp.id;
    if (same) {
        // Not from pages cached before the other program's write, where they can be dropped.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(1024 * 1024);
        qint64 total = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                same = got == 0;
                break;
            }
            hash.addData(QByteArrayView(buffer.data(), got));
            total += got;
            if (total > m_readBytes)
                break;
        }
        same = same && total == m_readBytes && hash.result() == m_readHash->result();
    }
    ::close(fd);
    return same;
}

// Replacement

void Replacement::discard()
{
    if (m_handle != -1)
        ::close(fdOf(m_handle));
    m_handle = -1;
    if (!m_tempName.isEmpty() && m_source)
        ::unlinkat(fdOf(m_source->m_home.m_handle), m_tempName.constData(), 0);
    m_tempName.clear();
    if (m_backupHandle != -1)
        ::close(fdOf(m_backupHandle));
    m_backupHandle = -1;
    if (!m_backupTempName.isEmpty() && m_backup)
        ::unlinkat(fdOf(m_backup->m_handle), m_backupTempName.constData(), 0);
    m_backupTempName.clear();
}

FileOutcome Replacement::checkBackupName()
{
    // Not through a symbolic link, and not its very name (bak a link to its folder). Another
    // hard link of it, as a run killed between its two renames leaves, is an earlier copy like
    // any other: the rename over it leaves the target's own name alone.
    const SourceFile &from = *m_source;
    const int bak = fdOf(m_backup->m_handle);
    const QByteArray backupName = nameToSystem(m_name);
    struct stat st;
    if (::fstatat(bak, backupName.constData(), &st, 0) == 0 &&
        quint64(st.st_dev) == from.m_stamp.volume && quint64(st.st_ino) == from.m_stamp.id) {
        struct stat entry, bakFolder, homeFolder;
        const bool ownName = backupName == from.m_homeName && ::fstat(bak, &bakFolder) == 0 &&
                             ::fstat(fdOf(from.m_home.m_handle), &homeFolder) == 0 &&
                             bakFolder.st_dev == homeFolder.st_dev &&
                             bakFolder.st_ino == homeFolder.st_ino;
        if (ownName || ::fstatat(bak, backupName.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(entry.st_mode))
            return FileOutcome::failed(Problem::BackupIsTarget);
        m_backupReplacesLink = true;
    }
    return FileOutcome::unchanged();
}

FileOutcome Replacement::createNewFile()
{
    const SourceFile &from = *m_source;
    const int fd = createBeside(fdOf(from.m_home.m_handle), from.m_homeName, m_tempName);
    if (fd < 0)
        return failure(Problem::WriteFailed, errno);
    m_handle = fd;
    // Owner and group first, as a change of owner clears the set-user and set-group bits.
    struct stat fresh;
    if (::fstat(fd, &fresh) != 0)
        return failure(Problem::WriteFailed, errno);
    if ((fresh.st_uid != from.m_owner || fresh.st_gid != from.m_group) &&
        ::fchown(fd, from.m_owner, from.m_group) != 0)
        return failure(Problem::OwnerNotKept, errno);
    // The mode last: setting an ACL sets permission bits too.
    if (!makeAttributesLike(fdOf(from.m_handle), fd))
        return failure(Problem::AccessNotKept, errno);
    if (::fchmod(fd, from.m_mode & 07777) != 0)
        return failure(Problem::WriteFailed, errno);
    markTemporary(fd);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::copyIntoBackup()
{
    SourceFile &from = *m_source;
    const int bak = fdOf(m_backup->m_handle);
    const int fd = createBeside(bak, nameToSystem(m_name), m_backupTempName);
    if (fd < 0)
        return failure(Problem::BackupFailed, errno);
    m_backupHandle = fd;
    // The file's owner, group, mode, ACL and attributes. Where owner or group cannot be had,
    // the back-up is still made, and said so; the bits of an owner or group it could not keep
    // go, so that nobody may read it who could not read the file.
    struct stat fresh;
    if (::fstat(fd, &fresh) != 0)
        return failure(Problem::BackupFailed, errno);
    bool ownerKept = fresh.st_uid == from.m_owner;
    bool groupKept = fresh.st_gid == from.m_group;
    if (!ownerKept || !groupKept) {
        if (::fchown(fd, from.m_owner, from.m_group) == 0) {
            ownerKept = groupKept = true;
        } else {
            m_backupNote = errno;
            if (!groupKept && ::fchown(fd, uid_t(-1), from.m_group) == 0)
                groupKept = true;
        }
    }
    if (!makeAttributesLike(fdOf(from.m_handle), fd))
        return failure(Problem::BackupFailed, errno);
    mode_t mode = from.m_mode & (ownerKept && groupKept ? 07777 : 0777);
    if (!groupKept)
        mode &= ~mode_t(0070);
    if (::fchmod(fd, mode) != 0)
        return failure(Problem::BackupFailed, errno);
    markTemporary(fd);
    std::vector<char> buffer(1024 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fdOf(from.m_handle), buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(Problem::ReadFailed, errno);
        }
        if (got == 0)
            break;
        if (!writeAll(fd, buffer.data(), got))
            return failure(Problem::BackupFailed, errno);
        offset += got;
    }
    if (!from.isUnchanged())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::write(const char *data, qsizetype size)
{
    if (!writeAll(fdOf(m_handle), data, size))
        return failure(Problem::WriteFailed, errno);
    m_written += size;
    return FileOutcome::unchanged();
}

FileOutcome Replacement::syncData()
{
    if (::fsync(fdOf(m_handle)) != 0)
        return failure(Problem::WriteFailed, errno);
    // Linked, the back-up is the file read: its content is what must be on disk.
    if (m_backup && m_linkBackup && ::fdatasync(fdOf(m_source->m_handle)) != 0 && errno != EINVAL)
        return failure(Problem::BackupFailed, errno);
    if (m_backupHandle != -1 && ::fsync(fdOf(m_backupHandle)) != 0)
        return failure(Problem::BackupFailed, errno);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::putInPlace()
{
    SourceFile &from = *m_source;
    const int home = fdOf(from.m_home.m_handle);
    if (m_tempName.isEmpty()) {
        m_tempName = linkUnderTempName(fdOf(m_handle), home, from.m_homeName);
        if (m_tempName.isEmpty())
            return failure(Problem::WriteFailed, errno);
    }

    FileStamp expected = from.m_stamp;
    if (m_backup) {
        const int bak = fdOf(m_backup->m_handle);
        const QByteArray name = nameToSystem(m_name);
        if (m_linkBackup && m_backupTempName.isEmpty()) {
            m_backupTempName = haveProc() ? linkUnderTempName(fdOf(from.m_handle), bak, name)
                                          : linkNameUnderTempName(home, from.m_homeName, bak, name);
            if (m_backupTempName.isEmpty()) {
                // A file deleted or renamed over since its read can no longer be linked.
                const int linkError = errno;
                struct stat st;
                if (::fstat(fdOf(from.m_handle), &st) == 0 &&
                    (st.st_nlink == 0 || stampOf(st) != from.m_stamp))
                    return FileOutcome::failed(Problem::ChangedDuringRun);
                errno = linkError;
                // Some file systems take no links: a copy then.
                if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP)
                    return failure(Problem::BackupFailed, errno);
                m_linkBackup = false;
                if (FileOutcome copied = copyIntoBackup(); copied.isProblem())
                    return copied;
                if (::fsync(fdOf(m_backupHandle)) != 0)
                    return failure(Problem::BackupFailed, errno);
            } else {
                // The new link changed the file's change time, and nothing else may differ.
                struct stat st;
                if (::fstat(fdOf(from.m_handle), &st) != 0)
                    return failure(Problem::ReadFailed, errno);
                expected = stampSeen(st, expected);
                if (expected.size != from.m_stamp.size ||
                    expected.modified != from.m_stamp.modified)
                    return FileOutcome::failed(Problem::ChangedDuringRun);
            }
        }
        if (m_backupTempName.isEmpty()) {
            m_backupTempName = linkUnderTempName(fdOf(m_backupHandle), bak, name);
            if (m_backupTempName.isEmpty())
                return failure(Problem::BackupFailed, errno);
        }
    }

    callReplaceHook(HookPoint::BackupMade, m_name);
    callReplaceHook(HookPoint::BeforeRename, m_name);
    // Right before each rename: the name must still lead to the very file that was read,
    // unchanged, or someone else's change would be lost.
    // Where the file system caches attributes they may not show the change yet: there the
    // file's content, read afresh, must be what was read.
    auto stillAsRead = [&]() {
        struct stat st;
        return ::fstatat(home, from.m_homeName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               stampSeen(st, expected) == expected &&
               (!from.m_cachesAttributes || from.contentAsRead());
    };
    if (m_backup) {
        if (!stillAsRead())
            return FileOutcome::failed(Problem::ChangedDuringRun);
        const int bak = fdOf(m_backup->m_handle);
        if (m_backupHandle != -1)
            unmarkTemporary(fdOf(m_backupHandle));
        if (::renameat(bak, m_backupTempName.constData(), bak, nameToSystem(m_name).constData()) !=
            0)
            return failure(Problem::BackupFailed, errno);
        m_backupTempName.clear();
        callReplaceHook(HookPoint::BackupInPlace, m_name);
        if (m_linkBackup || m_backupReplacesLink) {
            // Renaming the link (or over another link of the file) changed its change time.
            struct stat st;
            if (::fstat(fdOf(from.m_handle), &st) != 0)
                return failure(Problem::ReadFailed, errno);
            expected = stampSeen(st, expected);
            if (expected.size != from.m_stamp.size || expected.modified != from.m_stamp.modified)
                return FileOutcome::failed(Problem::ChangedDuringRun);
        }
    }
    if (!stillAsRead())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    unmarkTemporary(fdOf(m_handle));
    if (::renameat(home, m_tempName.constData(), home, from.m_homeName.constData()) != 0)
        return failure(Problem::WriteFailed, errno);
    m_tempName.clear();
    discard();
    return changedOutcome();
}

} // namespace zembrit
