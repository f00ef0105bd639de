// The file system half for Linux and other POSIX systems.
#include "core/replace/filesystem.h"

#include "core/platform/systemname.h"
#include "core/replace/testhooks.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Our temporary files: ".<name>.zembrit-XXXXXX", a dot first so that the file list hides them.
constexpr char tempMark[] = ".zembrit-";
constexpr int tempRandomLength = 6;
constexpr char tempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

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
    QByteArray temp = '.' + base + tempMark;
    for (int i = 0; i < tempRandomLength; ++i)
        temp += tempLetters[QRandomGenerator::global()->bounded(int(sizeof tempLetters - 1))];
    return temp;
}

bool isTempName(const char *name)
{
    const QByteArrayView view(name);
    const qsizetype mark = view.size() - tempRandomLength - qsizetype(sizeof tempMark - 1);
    if (view.size() < 2 || view[0] != '.' || mark < 1 ||
        view.sliced(mark, sizeof tempMark - 1) != QByteArrayView(tempMark))
        return false;
    for (const char c : view.sliced(view.size() - tempRandomLength))
        if (!QByteArrayView(tempLetters).contains(c))
            return false;
    return true;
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

// Extended attributes (ACLs among them), as far as this process may set them.
void copyExtendedAttributes(int from, int to)
{
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(length));
    length = ::flistxattr(from, names.data(), names.size());
    if (length <= 0)
        return;
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + length;
         name += std::strlen(name) + 1) {
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(size_t(size));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got >= 0)
            ::fsetxattr(to, name, value.data(), size_t(got), 0);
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

void Folder::holdAndSweep()
{
    const int fd = fdOf(m_handle);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other run works here: whatever temporary file of ours is here, a killed run left.
        if (DIR *dir = ::fdopendir(::dup(fd))) {
            std::vector<QByteArray> stale;
            while (const dirent *entry = ::readdir(dir)) {
                struct stat st;
                if (isTempName(entry->d_name) &&
                    ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode))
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
    return FileOutcome::unchanged();
}

SystemError SourceFile::rewind()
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
    return ::fstat(fdOf(m_handle), &st) == 0 && stampOf(st) == m_stamp;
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
    if (::fchmod(fd, from.m_mode & 07777) != 0)
        return failure(Problem::WriteFailed, errno);
    copyExtendedAttributes(fdOf(from.m_handle), fd);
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
    ::fchmod(fd, from.m_mode & 0777);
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
                expected = stampOf(st);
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
    auto stillAsRead = [&]() {
        struct stat st;
        return ::fstatat(home, from.m_homeName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               stampOf(st) == expected;
    };
    if (m_backup) {
        if (!stillAsRead())
            return FileOutcome::failed(Problem::ChangedDuringRun);
        const int bak = fdOf(m_backup->m_handle);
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
            expected = stampOf(st);
            if (expected.size != from.m_stamp.size || expected.modified != from.m_stamp.modified)
                return FileOutcome::failed(Problem::ChangedDuringRun);
        }
    }
    if (!stillAsRead())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    if (::renameat(home, m_tempName.constData(), home, from.m_homeName.constData()) != 0)
        return failure(Problem::WriteFailed, errno);
    m_tempName.clear();
    discard();
    return FileOutcome::changed();
}

} // namespace zembrit
