// The tests' system on Linux.
#include "common/testsystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testsystem
{

namespace
{
// The result is a temporary that lives to the end of the full expression, so constData() on it may
// be passed straight to a system call.
QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

bool hasRoot()
{
    return ::geteuid() == 0;
}

// The whole type field is compared, since the types share bits: a socket (0140000) contains the
// bit of a regular file (0100000). A link to a pipe is not a pipe here, as lstat does not follow
// it.
bool nodeIs(const QString &path, mode_t type)
{
    struct stat st;
    return ::lstat(encode(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}
} // namespace

QString missing(Facility facility)
{
    switch (facility) {
    case Facility::OtherUsers:
        return hasRoot() ? QString()
                         : QStringLiteral("dropping to another user needs root (CI runs as root)");
    case Facility::PermissionBits:
        return hasRoot()
                   ? QString()
                   : QStringLiteral("giving files to other owners needs root (CI runs as root)");
    case Facility::SmallVolumes:
        return hasRoot() ? QString()
                         : QStringLiteral("mounting a small tmpfs needs root (CI runs as root)");
    // These need no root here, so the answer is empty whoever runs the tests.
    case Facility::Acls:
    case Facility::UserAttributes:
    case Facility::SymbolicLinks:
    case Facility::SpecialFiles:
    case Facility::ByteNames:
    case Facility::CachedAttributes:
    case Facility::GigabyteFiles:
        return QString();
    }
    return QString();
}

quint64 inode(const QString &path)
{
    struct stat st;
    return ::lstat(encode(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

bool hardLink(const QString &existing, const QString &newName)
{
    return ::link(encode(existing).constData(), encode(newName).constData()) == 0;
}

// rename works within one file system only; across two it fails and this returns false.
bool renameOver(const QString &from, const QString &to)
{
    return ::rename(encode(from).constData(), encode(to).constData()) == 0;
}

const bool renamesOverOpenFiles = true;

bool makeReadOnly(const QString &path)
{
    return ::chmod(encode(path).constData(), 0444) == 0;
}

const char *const readOnlyName = "mode 0444 as root";

// Whatever is neither a folder nor a link counts as File, pipes and sockets included. The mask
// drops the type bits and the mode is written in octal, as in "inode 42 mode 644 owner 0:0".
Entry entry(const QString &path)
{
    struct stat st;
    if (::lstat(encode(path).constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return {Entry::Folder, QString()};
    if (S_ISLNK(st.st_mode))
        return {Entry::SymbolicLink, QString()};
    return {Entry::File, QStringLiteral("inode %1 mode %2 owner %3:%4")
                             .arg(st.st_ino)
                             .arg(st.st_mode & 07777, 0, 8)
                             .arg(st.st_uid)
                             .arg(st.st_gid)};
}

Status status(const QString &path)
{
    struct stat st;
    if (::stat(encode(path).constData(), &st) != 0)
        return {};
    return {true, quint64(st.st_ino), uint(st.st_mode & 07777), uint(st.st_uid), uint(st.st_gid)};
}

// Linux clears the set-id bits of an executable when its owner changes, so a test that wants them
// calls setMode after this.
bool setOwner(const QString &path, uint owner, uint group)
{
    return ::chown(encode(path).constData(), uid_t(owner), gid_t(group)) == 0;
}

bool setMode(const QString &path, uint mode)
{
    return ::chmod(encode(path).constData(), mode_t(mode)) == 0;
}

// listxattr fills the buffer with names that each end in a NUL: for "user.a" and "user.b" the
// length is 14 and the names start at 0 and 7. On an error the length is -1 and the map stays
// empty.
std::map<QByteArray, QByteArray> extendedAttributes(const QString &path)
{
    std::map<QByteArray, QByteArray> attributes;
    QByteArray names(4096, '\0');
    const ssize_t length =
        ::listxattr(encode(path).constData(), names.data(), size_t(names.size()));
    for (qsizetype at = 0; length > 0 && at < length;) {
        const QByteArray name(names.constData() + at);
        at += name.size() + 1;
        QByteArray value(4096, '\0');
        const ssize_t size = ::getxattr(encode(path).constData(), name.constData(), value.data(),
                                        size_t(value.size()));
        // Size 0 is an attribute with an empty value and is kept; -1 is a failed read and leaves
        // the name out.
        if (size >= 0)
            attributes[name] = value.left(size);
    }
    return attributes;
}

bool setExtendedAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::setxattr(encode(path).constData(), name, value.constData(), size_t(value.size()), 0) ==
           0;
}

bool setfacl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("setfacl"), arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool makePipe(const QString &path)
{
    return ::mkfifo(encode(path).constData(), 0644) == 0;
}

bool makeSocket(const QString &path)
{
    const QByteArray name = encode(path);
    sockaddr_un address{};
    // The path needs room for its closing NUL, which the zeroed address supplies: with the 108
    // bytes Linux has here, a name of 107 fits and one of 108 is refused.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // bind makes the entry in the folder, and it stays there after the descriptor is closed.
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool isPipe(const QString &path)
{
    return nodeIs(path, S_IFIFO);
}

bool isSocket(const QString &path)
{
    return nodeIs(path, S_IFSOCK);
}

bool writeNamed(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close stands first so that it runs even after a short write.
    return ::close(fd) == 0 && written;
}

QByteArray readNamed(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray("<unreadable>");
    // Once this succeeds the QFile owns the descriptor and closes it; when it fails, closing is
    // still up to this function.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray("<unreadable>");
    }
    return file.readAll();
}

void removeNamed(const QByteArray &path)
{
    ::unlink(path.constData());
}

bool setOwnerNamed(const QByteArray &path, uint owner, uint group)
{
    return ::chown(path.constData(), uid_t(owner), gid_t(group)) == 0;
}

const int renameOverFolderError = EISDIR;
const int notAFolderError = ENOTDIR;
const int heldOpenError = 0; // never: see renamesOverOpenFiles

QString notFoundReason()
{
    return QStringLiteral("No such file or directory");
}

QString folderNotFoundReason()
{
    return notFoundReason();
}

bool isRoot()
{
    return hasRoot();
}

// Must be called before the process is started: the modifier runs in the child between fork and
// exec. Groups go first and the user last, since after setuid the right to change groups is gone.
// _exit leaves the parent's copied buffers and exit handlers alone.
void runAsUser(QProcess &process, uint user)
{
    process.setChildProcessModifier([user] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(user)) != 0 ||
            ::setuid(uid_t(user)) != 0)
            ::_exit(126);
    });
}

bool readableBy(uint user, const QString &path)
{
    QProcess child;
    runAsUser(child, user);
    child.start(QStringLiteral("/bin/cat"), {path});
    if (!child.waitForFinished() || child.exitStatus() != QProcess::NormalExit)
        qFatal("the reading child did not finish");
    // Told apart from cat's own failure, which would otherwise pass for a file the user may not
    // read.
    if (child.exitCode() == 126)
        qFatal("cannot drop to user %u", user);
    return child.exitCode() == 0;
}

bool becomeUser(const char *name)
{
    const passwd *user = ::getpwnam(name);
    if (!user) {
        std::fprintf(stderr, "no user %s\n", name);
        return false;
    }
    // The same order as in runAsUser, but with the user's primary group from the password
    // database. When root calls setuid the saved id changes too, so the process cannot go back.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
        ::setuid(user->pw_uid) != 0) {
        std::perror("dropping to the user");
        return false;
    }
    return true;
}

bool mountSmallVolume(const QString &path, qint64 size, QString &reason)
{
    QDir().mkpath(path);
    // Mode 0777 lets a child dropped to another user write there as well.
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0777";
    if (::mount("tmpfs", encode(path).constData(), "tmpfs", 0, options.constData()) != 0) {
        reason = QStringLiteral("cannot mount a small tmpfs (needs root): %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// MNT_DETACH takes the volume out of the tree even while files on it are open; it is released once
// the last use ends.
void unmount(const QString &path)
{
    ::umount2(encode(path).constData(), MNT_DETACH);
}

// SIGKILL cannot be caught, so no destructor runs and no stdio buffer is flushed: only output
// flushed before this reaches the parent.
void killSelf()
{
    ::raise(SIGKILL);
    ::_exit(137); // not reached
}

// The kernel drops this setting when the process changes its user, so it has to come after
// becomeUser.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

qint64 ownPeakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// VmHWM is the peak, not the present size. From "VmHWM:   5320 kB" the first six characters are
// cut, and the first word of the trimmed rest gives 5320. A process that has ended yields -1.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace testsystem
