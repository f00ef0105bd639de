// The system's calls for Windows (system.h), in Windows' own: names joined to the path a folder
// handle has now, so that a folder renamed during a run is followed. The new content, flushed,
// replaces its target in one rename (MoveFileExW with REPLACE_EXISTING and WRITE_THROUGH), after
// taking the target's attributes, creation time and access rules; ReplaceFileW would keep more
// (alternate streams) but is no single step: wine, for one, moves the old file aside first, so a
// kill between its two moves leaves no file at that name. A file is the one that was read while
// its volume serial, file index, size and write time are; read-only is the read-only attribute
// (or access rules that forbid writing).
#include "core/files/system.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <vector>

#include <string>

#include <windows.h>

#include <aclapi.h>

namespace zembrit
{

bool SystemError::isNoSpace() const
{
    constexpr int diskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED; mingw's headers lack it
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == diskQuotaExceeded;
}

SystemError SystemError::fromCode(int code)
{
    if (code == 0)
        return {};
    // The system's own words, in the system's language.
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)) : QString();
    LocalFree(buffer);
    // Without its line end and its full stop: it is shown inside our own sentence's brackets.
    while (text.endsWith(u'\n') || text.endsWith(u'\r') || text.endsWith(u' ') ||
           text.endsWith(u'.') || text.endsWith(u'。'))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("Windows error %1").arg(code);
    return {code, text};
}

namespace sys
{

namespace
{

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// INVALID_HANDLE_VALUE is -1, which the interface takes for "none".
qintptr toHandle(HANDLE handle)
{
    return reinterpret_cast<qintptr>(handle);
}

void closeHandle(qintptr &handle)
{
    if (handle != -1)
        CloseHandle(handleOf(handle));
    handle = -1;
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

std::wstring wide(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

QByteArray utf8(const std::wstring &text)
{
    return QString::fromStdWString(text).toUtf8();
}

// A path in the "\\?\" form, which the system takes at any length and as it is.
std::wstring longPath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return wide(native);
    if (native.startsWith(QLatin1String("\\\\"))) // \\server\share
        return wide(QLatin1String("\\\\?\\UNC\\") + native.mid(2));
    return wide(QLatin1String("\\\\?\\") + native);
}

// Where a folder handle is now, so that a folder renamed during a run is followed; the path it
// was opened by where the system cannot tell.
std::wstring folderPath(qintptr handle, const QString &opened)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handleOf(handle), path.data(), DWORD(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return longPath(opened);
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

std::wstring join(const std::wstring &folder, const std::wstring &name)
{
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

bool fileInfo(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info)
{
    return GetFileInformationByHandle(handle, &info) != 0;
}

FileStamp stampOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.id = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // In the system's 100-nanosecond steps: only ever compared, and nanoseconds since 1601
    // would not fit. Windows keeps no change time in this record.
    stamp.modified = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                            info.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

// The stamp of whatever file the path names now; false when there is none.
bool stampOfPathW(const std::wstring &path, FileStamp &stamp)
{
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = fileInfo(handle, info);
    CloseHandle(handle);
    if (ok)
        stamp = stampOf(info);
    return ok;
}

// Gives the file the attributes a replaced or copied file had (a temporary one is hidden), and
// its creation time when given.
bool setAttributes(HANDLE handle, DWORD attributes, const FILETIME *created = nullptr)
{
    FILE_BASIC_INFO info = {};
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (created) {
        info.CreationTime.LowPart = created->dwLowDateTime;
        info.CreationTime.HighPart = LONG(created->dwHighDateTime);
    }
    return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
}

// The access rules the file itself carries (not those it inherits), as far as this user may
// set them; a new file has only its folder's.
void copyAccessRules(HANDLE from, HANDLE to)
{
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    if (rules && GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, rules, nullptr);
    }
    LocalFree(descriptor);
}

// What a file keeps of its attributes when its content is replaced or copied.
DWORD keptAttributes(DWORD attributes)
{
    return attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

HANDLE openFolderHandle(const std::wstring &path, DWORD &error)
{
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, shareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handle, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = fileInfo(handle, info) ? ERROR_DIRECTORY : GetLastError();
        CloseHandle(handle);
        return nullptr;
    }
    return handle;
}

// While a run or an undo works in a folder it holds a named object for it (presence); an undo
// also owns the folder's gate to its end, which a run passes on its way in, so that a run that
// starts meanwhile waits, as on POSIX. A mutex is its owning thread's: the folder is let go on
// the thread that took it (an undo's folders live in one call).
struct FolderHold {
    HANDLE presence = nullptr;
    HANDLE gate = nullptr; // owned while an undo holds the folder
};

QMutex &holdsMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<qintptr, FolderHold> &holds()
{
    static QHash<qintptr, FolderHold> map;
    return map;
}

// Whether the wait gave the mutex to this thread (a holder that ended without letting go
// leaves it abandoned, which gives it too).
bool gotMutex(DWORD waited)
{
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void letGo(HANDLE gate)
{
    if (!gate)
        return;
    ReleaseMutex(gate);
    CloseHandle(gate);
}

// A named mutex seen by every session of the machine where this user may make one there,
// else by this session's.
HANDLE namedMutex(const QString &name)
{
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide(QLatin1String("Global\\") + name).c_str());
    if (!handle)
        handle = CreateMutexW(nullptr, FALSE, wide(QLatin1String("Local\\") + name).c_str());
    return handle;
}

SystemError lastError()
{
    return SystemError::fromCode(int(GetLastError()));
}

SystemError errorIf(bool failed)
{
    return failed ? lastError() : SystemError();
}

// The path of name in folder, as the folder is now.
std::wstring pathIn(const OpenFolder &folder, const QByteArray &name)
{
    return join(folderPath(folder.handle(), folder.path()), wide(name));
}

} // namespace

// Names

QByteArray nameBytes(const QString &name)
{
    return name.toUtf8();
}

QByteArray cutName(const QByteArray &name, qsizetype units)
{
    QString text = QString::fromUtf8(name);
    if (text.size() <= units)
        return name;
    qsizetype cut = units;
    if (text[cut].isLowSurrogate())
        --cut;
    text.truncate(cut);
    return text.toUtf8();
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool isAlreadyThere(const SystemError &error)
{
    return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
}

bool isNotThere(const SystemError &error)
{
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

bool refusesLinks(const SystemError &error)
{
    // FAT and many network shares.
    return error.code == ERROR_NOT_SAME_DEVICE || error.code == ERROR_INVALID_FUNCTION ||
           error.code == ERROR_NOT_SUPPORTED || error.code == ERROR_TOO_MANY_LINKS ||
           error.code == ERROR_ACCESS_DENIED;
}

bool isUnsupported(const SystemError &error)
{
    return error.code == ERROR_NOT_SUPPORTED;
}

bool stampsChangeTime()
{
    return false;
}

bool renamesOpenFiles()
{
    return false;
}

bool renameMayLeaveSource()
{
    return true;
}

// Folders

SystemError openFolder(const QString &path, Handle &folder)
{
    DWORD error = 0;
    const HANDLE handle = openFolderHandle(longPath(path), error);
    if (!handle)
        return SystemError::fromCode(int(error));
    folder = toHandle(handle);
    return {};
}

SystemError openOrMakeFolder(const OpenFolder &parent, const QByteArray &name, Handle &folder)
{
    const std::wstring path = pathIn(parent, name);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return SystemError::fromCode(int(error));
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return lastError();
    }
    DWORD error = 0;
    const HANDLE handle = openFolderHandle(path, error);
    if (!handle)
        return SystemError::fromCode(int(error));
    folder = toHandle(handle);
    return {};
}

void closeFolder(Handle &folder)
{
    if (folder != -1) {
        QMutexLocker locker(&holdsMutex());
        const FolderHold hold = holds().take(folder);
        // Gone before the gate opens: the run that waits there finds itself alone, and sweeps.
        if (hold.presence)
            CloseHandle(hold.presence);
        letGo(hold.gate);
    }
    closeHandle(folder);
}

namespace
{
QString holdKey(const OpenFolder &folder)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handleOf(folder.handle()), info))
        return QString();
    return QStringLiteral("zembrit-%1-%2-%3")
        .arg(info.dwVolumeSerialNumber, 8, 16, QLatin1Char('0'))
        .arg(info.nFileIndexHigh, 8, 16, QLatin1Char('0'))
        .arg(info.nFileIndexLow, 8, 16, QLatin1Char('0'));
}
} // namespace

void holdFolder(const OpenFolder &folder, const std::function<void()> &sweep)
{
    const QString key = holdKey(folder);
    if (key.isEmpty())
        return;
    // Through the gate one run at a time: a run waits there while an undo holds the folder, and
    // the one that finds itself alone sweeps before the next comes in, so that no sweep takes
    // the temporary file of a run that has just begun.
    HANDLE gate = namedMutex(key + QStringLiteral("-gate"));
    if (gate && !gotMutex(WaitForSingleObject(gate, INFINITE))) {
        CloseHandle(gate);
        gate = nullptr;
    }
    const HANDLE presence = namedMutex(key);
    if (presence && GetLastError() != ERROR_ALREADY_EXISTS)
        sweep();
    letGo(gate);
    if (presence) {
        QMutexLocker locker(&holdsMutex());
        holds().insert(folder.handle(), {presence, nullptr});
    }
}

bool holdFolderAlone(const OpenFolder &folder, const std::function<void()> &sweep)
{
    const QString key = holdKey(folder);
    if (key.isEmpty())
        return true;
    // Taken without waiting: a gate held is another undo, or a run on its way in.
    HANDLE gate = namedMutex(key + QStringLiteral("-gate"));
    if (gate && !gotMutex(WaitForSingleObject(gate, 0))) {
        CloseHandle(gate);
        return false;
    }
    const HANDLE presence = namedMutex(key);
    if (!presence || GetLastError() == ERROR_ALREADY_EXISTS) { // a run works here
        if (presence)
            CloseHandle(presence);
        letGo(gate);
        return false;
    }
    sweep();
    QMutexLocker locker(&holdsMutex());
    holds().insert(folder.handle(), {presence, gate});
    return true;
}

void shareFolder(const OpenFolder &)
{
    // Only the run's own folder is held here: a link's home is swept by the runs held there.
}

std::vector<QByteArray> folderEntries(const OpenFolder &folder)
{
    std::vector<QByteArray> names;
    const std::wstring path = folderPath(folder.handle(), folder.path());
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(join(path, L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf8(data.cFileName));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

Mark temporaryMark(const OpenFolder &, const QByteArray &, QByteArray &, quint64 &)
{
    // No mark of ours here (a linked back-up is the user's own file).
    return Mark::NoMarksHere;
}

qint64 descriptorsLeft()
{
    return -1; // a process's handles have no bound of its own to set
}

bool processAlive(qint64 pid)
{
    if (pid != qint64(DWORD(pid)))
        return true;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void removeIn(const OpenFolder &folder, const QByteArray &name)
{
    DeleteFileW(pathIn(folder, name).c_str());
}

SystemError syncFolder(const OpenFolder &folder)
{
    // The renames on disk: a folder's handle opened for writing can be flushed.
    const HANDLE handle =
        CreateFileW(folderPath(folder.handle(), folder.path()).c_str(), GENERIC_WRITE, shareAll,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    DWORD error = FlushFileBuffers(handle) ? 0 : GetLastError();
    CloseHandle(handle);
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED)
        error = 0; // a file system that flushes no folders
    return SystemError::fromCode(int(error));
}

bool stampOfFolder(const OpenFolder &folder, FileStamp &stamp)
{
    return !stampOfFile(folder.handle(), stamp).failed();
}

// Files

SystemError openFile(const OpenFolder &folder, const QByteArray &name, Handle &file,
                     FileFacts &facts)
{
    const std::wstring path = pathIn(folder, name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.node = FileOutcome::Node::Folder;
        return {};
    }
    facts.isLink = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    // Links are followed; a file never blocks an open.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    file = toHandle(handle);
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        facts.node = FileOutcome::Node::CharDevice;
        return {};
    case FILE_TYPE_PIPE:
        facts.node = FileOutcome::Node::Pipe;
        return {};
    default:
        facts.node = FileOutcome::Node::Other;
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handle, info))
        return lastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.node = FileOutcome::Node::Folder;
        return {};
    }
    facts.stamp = stampOf(info);
    facts.mode = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    return {};
}

SystemError openEntry(const OpenFolder &folder, const QByteArray &name, Handle &file,
                      FileStamp &stamp, bool &regular)
{
    const HANDLE handle =
        CreateFileW(pathIn(folder, name).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    file = toHandle(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handle, info))
        return lastError();
    stamp = stampOf(info);
    regular = GetFileType(handle) == FILE_TYPE_DISK &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    return {};
}

void closeFile(Handle &file)
{
    closeHandle(file);
}

SystemError whereIs(Handle file, const OpenFolder &, const QByteArray &, Location &where)
{
    // The system says where the open file is.
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handleOf(file), real.data(), DWORD(real.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return lastError();
        if (length < real.size()) {
            real.resize(length);
            break;
        }
        real.resize(length + 1);
    }
    const size_t slash = real.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return SystemError::fromCode(ERROR_PATH_NOT_FOUND);
    where.name = utf8(real.substr(slash + 1));
    std::wstring home = real.substr(0, slash);
    if (home.size() == 6 && home.compare(0, 4, L"\\\\?\\") == 0) // \\?\C: is a drive's root
        home += L'\\';
    where.folder = QString::fromStdWString(home);
    return {};
}

bool cachesAttributes(Handle)
{
    return false; // not told apart here
}

SystemError stampOfFile(Handle file, FileStamp &stamp, quint64 *links)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handleOf(file), info))
        return lastError();
    stamp = stampOf(info);
    if (links)
        *links = info.nNumberOfLinks;
    return {};
}

namespace
{
// A byte-range lock would stop other programs reading the file; a mutex named for its identity
// (its volume and index) binds only runs of this program.
std::wstring lockName(const FileStamp &stamp)
{
    return L"Local\\zembrit-file-" + std::to_wstring(stamp.volume) + L"-" +
           std::to_wstring(stamp.id);
}
} // namespace

SystemError tryLockFile(Handle, const FileStamp &stamp, Handle &lock, bool &busy)
{
    busy = false;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, lockName(stamp).c_str());
    if (!mutex)
        return lastError();
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        lock = Handle(mutex);
        return {};
    }
    const SystemError error = lastError();
    CloseHandle(mutex);
    busy = waited == WAIT_TIMEOUT;
    return busy ? SystemError() : error;
}

bool lockHeld(const FileStamp &stamp)
{
    // Asked by taking it: the handle must be able to give it back, or this thread would keep
    // it, and every other run waiting for the file would wait as long as this one lives.
    const HANDLE mutex =
        OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, lockName(stamp).c_str());
    if (!mutex)
        return false; // nobody has it
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT;
}

void unlockFile(Handle, Handle &lock)
{
    if (lock == -1)
        return;
    ReleaseMutex(handleOf(lock));
    CloseHandle(handleOf(lock));
    lock = -1;
}

// Windows renames over no file that another program holds open for writing (it shares no
// deletion): such a file's rename fails and is reported, so nothing is replaced behind a
// writer's back. Nothing more to hold.
Lease takeLease(Handle)
{
    return Lease::Held;
}

bool leaseBroken(Handle)
{
    return false;
}

void dropLease(Handle) {}

bool stampAt(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp)
{
    return stampOfPathW(pathIn(folder, name), stamp);
}

bool stampThrough(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp)
{
    return stampOfPathW(pathIn(folder, name), stamp);
}

bool stampOfPath(const QByteArray &path, FileStamp &stamp)
{
    return stampOfPathW(wide(path), stamp);
}

bool isPlainFile(const OpenFolder &folder, const QByteArray &name)
{
    const DWORD attributes = GetFileAttributesW(pathIn(folder, name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

bool goneSinceRead(Handle, const OpenFolder &home, const QByteArray &name, const FileStamp &read)
{
    FileStamp now;
    return !stampAt(home, name, now) || now != read;
}

SystemError checkWritable(const OpenFolder &home, const QByteArray &name, quint32 mode,
                          bool &readOnly)
{
    readOnly = mode & FILE_ATTRIBUTE_READONLY;
    if (readOnly)
        return {};
    // What the file's security settings say for this user; a program that holds the file open
    // without letting others write it keeps it too.
    const HANDLE handle = CreateFileW(pathIn(home, name).c_str(), FILE_WRITE_DATA, shareAll,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        readOnly = error == ERROR_ACCESS_DENIED;
        return SystemError::fromCode(int(error));
    }
    CloseHandle(handle);
    return {};
}

SystemError seekStart(Handle file)
{
    LARGE_INTEGER start = {};
    return errorIf(!SetFilePointerEx(handleOf(file), start, nullptr, FILE_BEGIN));
}

SystemError readSome(Handle file, char *buffer, qsizetype size, qsizetype &got)
{
    const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
    DWORD read = 0;
    if (!ReadFile(handleOf(file), buffer, chunk, &read, nullptr))
        return lastError();
    got = read;
    return {};
}

SystemError readAt(Handle file, qint64 offset, char *buffer, qsizetype size, qsizetype &got)
{
    // At the offset, and the file's own position put back: the rewrite reads it too.
    const HANDLE in = handleOf(file);
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position = {};
    SetFilePointerEx(in, zero, &position, FILE_CURRENT);
    OVERLAPPED at = {};
    at.Offset = DWORD(quint64(offset));
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
    DWORD read = 0;
    DWORD error = 0;
    if (!ReadFile(in, buffer, chunk, &read, &at)) {
        error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            error = 0;
        read = 0;
    }
    SetFilePointerEx(in, position, nullptr, FILE_BEGIN);
    got = read;
    return SystemError::fromCode(int(error));
}

SystemError writeAll(Handle file, const char *data, qsizetype size)
{
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(file), data, chunk, &written, nullptr))
            return lastError();
        data += written;
        size -= written;
    }
    return {};
}

SystemError syncFile(Handle file)
{
    return errorIf(!FlushFileBuffers(handleOf(file)));
}

void startWriteBack(Handle, qint64, qint64)
{
    // The system's lazy writer starts on its own; FlushFileBuffers would wait.
}

SystemError syncRead(Handle, const OpenFolder &home, const QByteArray &name, const FileStamp &read)
{
    // Flushing takes a handle that may write; a file that will not give one is left to the
    // system.
    const HANDLE handle = CreateFileW(pathIn(home, name).c_str(), GENERIC_WRITE, shareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = 0;
    if (fileInfo(handle, info) && stampOf(info).volume == read.volume &&
        stampOf(info).id == read.id && !FlushFileBuffers(handle))
        error = GetLastError();
    CloseHandle(handle);
    return SystemError::fromCode(int(error));
}

SystemError createNameless(const OpenFolder &, Handle &)
{
    return SystemError::fromCode(ERROR_NOT_SUPPORTED);
}

SystemError createNamed(const OpenFolder &folder, const QByteArray &name, Handle &file)
{
    // Hidden, so that Explorer hides it too.
    const HANDLE handle =
        CreateFileW(pathIn(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    file = toHandle(handle);
    return {};
}

SystemError openToAppend(const OpenFolder &folder, const QByteArray &name, Handle &file)
{
    const HANDLE handle = CreateFileW(pathIn(folder, name).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION info;
    const LARGE_INTEGER none = {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !fileInfo(handle, info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !SetFilePointerEx(handle, none, nullptr, FILE_END)) {
        CloseHandle(handle);
        return SystemError::fromCode(ERROR_INVALID_PARAMETER);
    }
    file = toHandle(handle);
    return {};
}

bool canLinkOpen()
{
    return false;
}

SystemError linkOpen(Handle, const OpenFolder &, const QByteArray &)
{
    return SystemError::fromCode(ERROR_NOT_SUPPORTED);
}

SystemError linkName(const OpenFolder &from, const QByteArray &fromName, const OpenFolder &to,
                     const QByteArray &name)
{
    return errorIf(
        !CreateHardLinkW(pathIn(to, name).c_str(), pathIn(from, fromName).c_str(), nullptr));
}

SystemError ownerOf(Handle, quint32 &owner, quint32 &group)
{
    owner = group = 0; // a new file is this user's, as the file read is taken to be
    return {};
}

SystemError setOwner(Handle, quint32, quint32)
{
    return {};
}

SystemError copyAttributes(Handle, Handle)
{
    return {}; // at readyToReplace: a hidden temporary file takes them last
}

SystemError setMode(Handle, quint32)
{
    return {};
}

void markTemporary(Handle, const QByteArray &)
{
    // Its hidden attribute, given at its creation.
}

void unmarkTemporary(Handle file, quint32 sourceMode)
{
    // A copy looks like the file it was made from, no longer hidden.
    setAttributes(handleOf(file), keptAttributes(sourceMode));
}

void readyToReplace(Handle source, Handle newFile, quint32 sourceMode)
{
    BY_HANDLE_FILE_INFORMATION old;
    const bool haveOld = fileInfo(handleOf(source), old);
    copyAccessRules(handleOf(source), handleOf(newFile));
    setAttributes(handleOf(newFile), keptAttributes(sourceMode),
                  haveOld ? &old.ftCreationTime : nullptr);
}

SystemError renameIn(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    const std::wstring fromPath = pathIn(folder, from);
    const std::wstring toPath = pathIn(folder, to);
    // Windows renames over no file held open. Another run of ours opens a file for a moment to
    // learn which it is before it asks for its lock, as a virus scanner or an indexer does: a
    // refusal is tried again for a little while; a program that keeps the file open (a log)
    // is refused still, and the file listed.
    constexpr int attempts = 20;
    constexpr DWORD pauseMilliseconds = 10;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(fromPath.c_str(), toPath.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD error = GetLastError();
        if (attempt == attempts ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return SystemError::fromCode(int(error));
        Sleep(pauseMilliseconds);
    }
    return {};
}

} // namespace sys

} // namespace zembrit
