// The tests' system on Windows: other users, permission bits, small volumes of one's own,
// symbolic links and names of bytes are not there for a test, and say why.
#include "common/testsystem.h"

#include "core/files/filesystem.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include <windows.h>

#include <psapi.h> // after windows.h, which it needs

namespace testsystem
{

namespace
{
// Callers take c_str() from the returned temporary inside the call that uses it. The buffer lives
// only until the end of that full expression, so the pointer must not be kept in a variable.
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

// The switch has no default, so a compiler can warn when a Facility is added without a text. Every
// case listed returns a reason, and a value outside the list gives a null string.
QString missing(Facility facility)
{
    switch (facility) {
    case Facility::OtherUsers:
        return QStringLiteral("other users (setuid) are a Linux facility");
    case Facility::PermissionBits:
        return QStringLiteral("owners and permission bits are Linux facilities");
    case Facility::Acls:
        return QStringLiteral("POSIX ACLs and extended attributes are Linux facilities");
    case Facility::UserAttributes:
        return QStringLiteral("our mark is a user attribute, which Linux file systems have");
    case Facility::SmallVolumes:
        return QStringLiteral("small volumes of their own (tmpfs) are a Linux facility");
    case Facility::SymbolicLinks:
        return QStringLiteral("symbolic links are a Linux facility here (Windows gives them to "
                              "administrators)");
    case Facility::SpecialFiles:
        return QStringLiteral("pipes, sockets and links to devices in a folder are Linux "
                              "facilities");
    case Facility::ByteNames:
        return QStringLiteral(
            "names of bytes that are no text are a POSIX facility (Windows names are UTF-16)");
    case Facility::CachedAttributes:
        return QStringLiteral("file systems that cache attributes are told apart on Linux");
    case Facility::GigabyteFiles:
        return QStringLiteral("gigabytes read through wine would take CI minutes; the Linux run "
                              "measures the same block reading");
    }
    return QString();
}

// Returns 0 when the file cannot be opened or queried, so two failed lookups compare equal. A
// caller that compares two files has to rule out 0 first.
quint64 inode(const QString &path)
{
    // Access 0 is enough to query metadata, and full sharing keeps the call from disturbing other
    // handles. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and
    // FILE_FLAG_OPEN_REPARSE_POINT yields the index of a link itself, not of its target.
    const HANDLE h = CreateFileW(
        wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return ok ? (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

// CreateHardLinkW takes the new name first, the reverse of this function's parameters. It fails
// when newName exists already or lies on another volume.
bool hardLink(const QString &existing, const QString &newName)
{
    return CreateHardLinkW(wide(newName).c_str(), wide(existing).c_str(), nullptr);
}

// Works in three steps: move the old file aside, move the new one into its place, delete the old
// one. With flags 0 neither move replaces anything, so `to` must exist and no ".replaced" file may
// be left over. The chain stops at the first failure and undoes nothing.
bool renameOver(const QString &from, const QString &to)
{
    const QString aside = to + QStringLiteral(".replaced");
    return MoveFileExW(wide(to).c_str(), wide(aside).c_str(), 0) &&
           MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) && DeleteFileW(wide(aside).c_str());
}

const bool renamesOverOpenFiles = false;

// The present attributes are read first and kept, so a hidden file stays hidden.
// INVALID_FILE_ATTRIBUTES has all bits set and must be ruled out before the flag is added.
bool makeReadOnly(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(wide(path).c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

const char *const readOnlyName = "read-only attribute";

// A missing path gives a default Entry and a folder carries no details. For a file the index is
// part of the text, so a file replaced by another one with the same attributes still compares as
// different. Attributes are in hex: read-only (1) plus archive (20) reads "attributes 21".
Entry entry(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {Entry::Folder, QString()};
    // Windows' counterparts of inode and mode: the file index and the attributes (read-only,
    // hidden, ...).
    return {Entry::File,
            QStringLiteral("index %1 attributes %2").arg(inode(path)).arg(attributes, 0, 16)};
}

// The last three members stay 0 here. The inode may be 0 even for an existing file, when inode()
// cannot open it.
Status status(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    return {true, inode(path), 0, 0, 0};
}

bool setOwner(const QString &, uint, uint)
{
    return false;
}

bool setMode(const QString &, uint)
{
    return false;
}

std::map<QByteArray, QByteArray> extendedAttributes(const QString &)
{
    return {};
}

bool setExtendedAttribute(const QString &, const char *, const QByteArray &)
{
    return false;
}

bool setfacl(const QStringList &)
{
    return false;
}

bool makePipe(const QString &)
{
    return false;
}

bool makeSocket(const QString &)
{
    return false;
}

bool isPipe(const QString &)
{
    return false;
}

bool isSocket(const QString &)
{
    return false;
}

bool writeNamed(const QByteArray &, const QByteArray &)
{
    return false;
}

// The marker is not empty, so the result cannot be mistaken for the content of an empty file.
QByteArray readNamed(const QByteArray &)
{
    return QByteArray("<unreadable>");
}

void removeNamed(const QByteArray &) {}

bool setOwnerNamed(const QByteArray &, uint, uint)
{
    return true;
}

const int renameOverFolderError = ERROR_ACCESS_DENIED;
const int notAFolderError = ERROR_DIRECTORY;
const int heldOpenError = ERROR_ACCESS_DENIED;

QString notFoundReason()
{
    return zembrit::SystemError::fromCode(ERROR_FILE_NOT_FOUND).text;
}

// Windows reports this code when a folder on the way to the file is missing, and
// ERROR_FILE_NOT_FOUND when only the last name is.
QString folderNotFoundReason()
{
    return qt_error_string(ERROR_PATH_NOT_FOUND);
}

bool isRoot()
{
    return false;
}

// Leaves the process as it is, so it would start as the current user, and no result tells the
// caller so.
void runAsUser(QProcess &, uint) {}

bool readableBy(uint, const QString &)
{
    return false;
}

bool becomeUser(const char *name)
{
    std::fprintf(stderr, "no dropping to %s on Windows\n", name);
    return false;
}

bool mountSmallVolume(const QString &, qint64, QString &reason)
{
    reason = missing(Facility::SmallVolumes);
    return false;
}

void unmount(const QString &) {}

// TerminateProcess runs no exit handlers or static destructors, so buffered output is not flushed.
void killSelf()
{
    // An exit status that Windows (and QProcess) reads as an abnormal end.
    TerminateProcess(GetCurrentProcess(), 0xC000013A); // STATUS_CONTROL_C_EXIT
    ExitProcess(0xC000013A);                           // not reached
}

void endWithParent() {}

// The structure starts zeroed, so a failed query gives 0 instead of stray memory. A peak of
// 5242880 bytes gives 5120.
qint64 ownPeakResidentKiB()
{
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return qint64(memory.PeakWorkingSetSize / 1024);
}

// The value -1 marks "not measured" and cannot be confused with a real size.
qint64 peakResidentKiB(qint64)
{
    return -1;
}

} // namespace testsystem
