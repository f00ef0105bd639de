#include "core/replace/atomicreplace.h"



#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrit {

namespace {

std::function<void(const QString &)> &pendingFileHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

FileOutcome writeFailed(int error)
{
    return FileOutcome::failed(FileOutcome::Problem::WriteFailed, error, qt_error_string(error));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The name of a temporary file for target: dot first, so the file list hides it, and short
// enough for any file name to fit (cut at a UTF-8 character boundary).
QByteArray tempPrefix(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray name = target.mid(slash + 1);
    constexpr qsizetype maxName = 200;
    if (name.size() > maxName) {
        qsizetype cut = maxName;
        while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return target.left(slash + 1) + '.' + name + ".zembrit-";
}

} // namespace

void setPendingFileHook(std::function<void(const QString &target)> hook)
{
    pendingFileHook() = std::move(hook);
}

PendingFile::~PendingFile()
{
    discard();
}

void PendingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

FileOutcome PendingFile::open(const QString &target, int originalFd)
{
    discard();
    m_target = QFile::encodeName(target);
    m_size = 0;
    struct stat old;
    if (::fstat(originalFd, &old) != 0)
        return writeFailed(errno);
    m_device = old.st_dev;
    m_inode = old.st_ino;
    // A read-only file is not ours to replace.
    if (::access(m_target.constData(), W_OK) != 0)
        return writeFailed(errno);

    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray prefix = tempPrefix(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray temp = prefix;
        for (int i = 0; i < 6; ++i)
            temp += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        // Only the owner may read it until it has the target's permissions.
        m_fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_temp = temp;
            break;
        }
        if (errno != EEXIST)
            return writeFailed(errno);
    }
    if (m_fd < 0)
        return writeFailed(EEXIST);

    // Owner and group stay as far as we may set them; then the permissions, which a change
    // of owner could have cleared.
    struct stat fresh;
    if (::fstat(m_fd, &fresh) == 0 && (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid)) {
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(m_fd, uid_t(-1), old.st_gid) != 0) {
            // Not ours to give away: the file keeps our own owner and group.
        }
    }
    if (::fchmod(m_fd, old.st_mode & 0777) != 0) {
        const int error = errno;
        discard();
        return writeFailed(error);
    }
    return FileOutcome::changed();
}

FileOutcome PendingFile::write(const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            discard();
            return writeFailed(error);
        }
        data += written;
        size -= written;
        m_size += written;
    }
    return FileOutcome::changed();
}

FileOutcome PendingFile::close()
{
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        discard();
        return writeFailed(error);
    }
    return FileOutcome::changed();
}

int CommitGroup::add(PendingFile &file, const QString &backupCopy)
{
    if (m_entries.isEmpty())
        m_sinceFirst.start();
    m_entries.append({file.m_temp, file.m_target,
                      backupCopy.isEmpty() ? QByteArray() : QFile::encodeName(backupCopy),
                      file.m_device, file.m_inode});
    m_bytes += file.m_size;
    file.m_temp.clear(); // the group owns it now
    if (pendingFileHook())
        pendingFileHook()(QFile::decodeName(file.m_target));
    return int(m_entries.size() - 1);
}

bool CommitGroup::isDue() const
{
    return m_entries.size() >= maxFiles || m_bytes >= maxBytes ||
           (!m_entries.isEmpty() && m_sinceFirst.elapsed() >= maxMilliseconds);
}

bool CommitGroup::holds(const QString &path) const
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    for (const Entry &entry : m_entries)
        if (entry.device == st.st_dev && entry.inode == st.st_ino)
            return true;
    return false;
}

QList<FileOutcome> CommitGroup::commit()
{
    QList<FileOutcome> reasons(m_entries.size(), FileOutcome::changed());
    QHash<QByteArray, int> folders; // folder -> open fd, or -errno
    auto folderFd = [&](const QByteArray &folder) {
        auto found = folders.constFind(folder);
        if (found != folders.constEnd())
            return *found;
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folders.insert(folder, fd >= 0 ? fd : -errno);
        return fd >= 0 ? fd : -errno;
    };

    // First every new content and every backup copy on disk, then the renames: a rename
    // never points a name at data that a crash could still lose.
#ifdef Q_OS_LINUX
    QHash<dev_t, int> synced; // device -> 0, or the error of its sync
    auto syncFolder = [&](const QByteArray &folder) {
        const int fd = folderFd(folder);
        if (fd < 0)
            return -fd;
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return errno;
        auto found = synced.constFind(st.st_dev);
        if (found != synced.constEnd())
            return *found;
        const int error = ::syncfs(fd) == 0 ? 0 : errno;
        synced.insert(st.st_dev, error);
        return error;
    };
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        int error = syncFolder(folderOf(m_entries[i].temp));
        if (error == 0 && !m_entries[i].backup.isEmpty())
            error = syncFolder(folderOf(m_entries[i].backup));
        if (error != 0)
            reasons[i] = writeFailed(error);
    }
#else
    auto syncFile = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int error = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return error;
    };
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        int error = syncFile(m_entries[i].temp);
        if (error == 0 && !m_entries[i].backup.isEmpty())
            error = syncFile(m_entries[i].backup);
        if (error == 0 && !m_entries[i].backup.isEmpty())
            error = syncFile(folderOf(m_entries[i].backup));
        if (error != 0)
            reasons[i] = writeFailed(error);
    }
#endif

    QList<QByteArray> renamedIn;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        if (!reasons[i].isProblem() && ::rename(entry.temp.constData(), entry.target.constData()) != 0)
            reasons[i] = writeFailed(errno);
        if (reasons[i].isProblem()) {
            ::unlink(entry.temp.constData());
            continue;
        }
        const QByteArray folder = folderOf(entry.target);
        if (!renamedIn.contains(folder))
            renamedIn.append(folder);
    }
    // The renames themselves on disk. A failure here leaves each name with its old or new
    // content in full, so the files stay counted.
    for (const QByteArray &folder : std::as_const(renamedIn)) {
        const int fd = folderFd(folder);
        if (fd >= 0)
            ::fsync(fd);
    }
    for (const int fd : std::as_const(folders))
        if (fd >= 0)
            ::close(fd);

    m_entries.clear();
    m_bytes = 0;
    return reasons;
}

} // namespace zembrit
