// The file system half for Windows: the steps of the POSIX half in Windows' own calls. The new
// content, flushed, replaces its target in one rename (MoveFileExW with REPLACE_EXISTING and
// WRITE_THROUGH), after taking the target's attributes, creation time and access rules;
// ReplaceFileW would keep more (alternate streams) but is no single step: wine, for one, moves
// the old file aside first, so a kill between its two moves leaves no file at that name. A
// back-up is a hard link where the volume allows; a file is the one that was read while its
// volume serial, file index, size and write time are; read-only is the read-only attribute
// (or access rules that forbid writing).
#include "core/replace/filesystem.h"

#include "core/replace/testhooks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <vector>

#include <windows.h>

#include <aclapi.h>

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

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

FileOutcome failure(Problem problem, DWORD error)
{
    const SystemError system = SystemError::fromCode(int(error));
    return FileOutcome::failed(problem, system.code, system.text);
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
bool stampAt(const std::wstring &path, FileStamp &stamp)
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

bool sameFile(const FileStamp &a, const FileStamp &b)
{
    return a.volume == b.volume && a.id == b.id;
}

FileOutcome notRegular(FileOutcome::Node node)
{
    FileOutcome outcome = FileOutcome::skipped(Problem::NotRegularFile);
    outcome.node = node;
    return outcome;
}

// Our temporary files: ".<name>.zembrit-<pid>-<run>-XXXXXX", a dot first so that the file
// list hides them, and the hidden attribute, so that Explorer does too.
std::wstring tempName(const std::wstring &name)
{
    // Short enough for any name to fit, never cut inside a surrogate pair.
    std::wstring base = name;
    constexpr size_t maxBase = 200;
    if (base.size() > maxBase) {
        size_t cut = maxBase;
        if (IS_LOW_SURROGATE(base[cut]))
            --cut;
        base.resize(cut);
    }
    return L'.' + base + wide(temporaryname::suffix());
}

bool isAlive(qint64 pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// A file here carries no mark of ours (a linked back-up is the user's own file): one of our
// names' form is taken as a killed run's only when the process it names is gone.
bool isStaleTemporary(const wchar_t *name)
{
    QByteArray tag;
    qint64 pid = 0;
    return temporaryname::parse(utf8(name), tag, pid) && pid == qint64(DWORD(pid)) && !isAlive(pid);
}

// A new file under a temporary name in folder, for forName. Invalid, with the last error set,
// when none can be made.
HANDLE createTemp(const std::wstring &folder, const std::wstring &forName, std::wstring &tempOut)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temp = tempName(forName);
        const HANDLE handle =
            CreateFileW(join(folder, temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            tempOut = temp;
            return handle;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE handle, const char *data, qsizetype size)
{
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            return false;
        data += written;
        size -= written;
    }
    return true;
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

HANDLE openFolder(const std::wstring &path, DWORD &error)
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

// While a run works in a folder it holds a named object for it; the first run there sweeps.
QMutex &holdsMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<qintptr, HANDLE> &holds()
{
    static QHash<qintptr, HANDLE> map;
    return map;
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

} // namespace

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
    while (text.endsWith(u'\n') || text.endsWith(u'\r') || text.endsWith(u' '))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("Windows error %1").arg(code);
    return {code, text};
}

// Folder

void Folder::close()
{
    if (m_handle != -1) {
        QMutexLocker locker(&holdsMutex());
        if (const HANDLE hold = holds().take(m_handle))
            CloseHandle(hold);
    }
    closeHandle(m_handle);
}

SystemError Folder::open(const QString &path)
{
    close();
    m_path = path;
    DWORD error = 0;
    const HANDLE handle = openFolder(longPath(path), error);
    if (!handle)
        return SystemError::fromCode(int(error));
    m_handle = toHandle(handle);
    return {};
}

SystemError Folder::openOrMake(const Folder &parent, const QString &name)
{
    close();
    m_path = parent.m_path.endsWith(u'\\') || parent.m_path.endsWith(u'/')
                 ? parent.m_path + name
                 : parent.m_path + u'\\' + name;
    const std::wstring path = join(folderPath(parent.m_handle, parent.m_path), wide(name));
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return SystemError::fromCode(int(error));
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return SystemError::fromCode(int(GetLastError()));
    }
    DWORD error = 0;
    const HANDLE handle = openFolder(path, error);
    if (!handle)
        return SystemError::fromCode(int(error));
    m_handle = toHandle(handle);
    return {};
}

void Folder::holdAndSweep()
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handleOf(m_handle), info))
        return;
    const QString key = QStringLiteral("zembrit-%1-%2-%3")
                            .arg(info.dwVolumeSerialNumber, 8, 16, QLatin1Char('0'))
                            .arg(info.nFileIndexHigh, 8, 16, QLatin1Char('0'))
                            .arg(info.nFileIndexLow, 8, 16, QLatin1Char('0'));
    // One run at a time looks whether it is alone and sweeps; a run that comes meanwhile waits,
    // so that no sweep takes the temporary file of a run that has just begun.
    const HANDLE sweepLock = namedMutex(key + QStringLiteral("-sweep"));
    if (sweepLock)
        WaitForSingleObject(sweepLock, INFINITE);
    const HANDLE hold = namedMutex(key);
    const bool alone = hold && GetLastError() != ERROR_ALREADY_EXISTS;
    if (alone) {
        // No other run works here: a temporary file of ours here is a killed run's.
        const std::wstring folder = folderPath(m_handle, m_path);
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileExW(join(folder, L"*").c_str(), FindExInfoBasic, &data,
                                             FindExSearchNameMatch, nullptr, 0);
        if (find != INVALID_HANDLE_VALUE) {
            std::vector<std::wstring> stale;
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    isStaleTemporary(data.cFileName))
                    stale.emplace_back(data.cFileName);
            } while (FindNextFileW(find, &data));
            FindClose(find);
            for (const std::wstring &name : stale)
                DeleteFileW(join(folder, name).c_str());
        }
    }
    if (sweepLock) {
        ReleaseMutex(sweepLock);
        CloseHandle(sweepLock);
    }
    if (hold) {
        QMutexLocker locker(&holdsMutex());
        holds().insert(m_handle, hold);
    }
}

SystemError Folder::sync() const
{
    // The renames on disk: a folder's handle opened for writing can be flushed.
    const HANDLE handle = CreateFileW(folderPath(m_handle, m_path).c_str(), GENERIC_WRITE, shareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return SystemError::fromCode(int(GetLastError()));
    DWORD error = FlushFileBuffers(handle) ? 0 : GetLastError();
    CloseHandle(handle);
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED)
        error = 0; // a file system that flushes no folders
    return SystemError::fromCode(int(error));
}

bool Folder::isOnVolume(quint64 volume) const
{
    BY_HANDLE_FILE_INFORMATION info;
    return fileInfo(handleOf(m_handle), info) && info.dwVolumeSerialNumber == volume;
}

// SourceFile

SourceFile::~SourceFile()
{
    closeHandle(m_handle);
}

FileOutcome SourceFile::open(const Folder &folder, const QString &name)
{
    const std::wstring path = join(folderPath(folder.m_handle, folder.m_path), wide(name));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failure(Problem::ReadFailed, GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return notRegular(FileOutcome::Node::Folder);
    m_isLink = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    // Links are followed; a file never blocks an open.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failure(Problem::ReadFailed, GetLastError());
    m_handle = toHandle(handle);
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        return notRegular(FileOutcome::Node::CharDevice);
    case FILE_TYPE_PIPE:
        return notRegular(FileOutcome::Node::Pipe);
    default:
        return notRegular(FileOutcome::Node::Other);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileInfo(handle, info))
        return failure(Problem::ReadFailed, GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return notRegular(FileOutcome::Node::Folder);
    m_stamp = stampOf(info);
    m_mode = info.dwFileAttributes;
    m_links = info.nNumberOfLinks;

    // Where a new version goes: beside the file itself.
    if (!m_isLink) {
        HANDLE home = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), handleOf(folder.m_handle), GetCurrentProcess(),
                             &home, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return failure(Problem::ReadFailed, GetLastError());
        m_home.m_handle = toHandle(home);
        m_home.m_path = folder.m_path;
        m_homeName = name.toUtf8();
        return FileOutcome::unchanged();
    }
    // For a link, the system says where the open file is.
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, real.data(), DWORD(real.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return failure(Problem::ReadFailed, GetLastError());
        if (length < real.size()) {
            real.resize(length);
            break;
        }
        real.resize(length + 1);
    }
    const size_t slash = real.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return failure(Problem::ReadFailed, ERROR_PATH_NOT_FOUND);
    m_homeName = utf8(real.substr(slash + 1));
    std::wstring home = real.substr(0, slash);
    if (home.size() == 6 && home.compare(0, 4, L"\\\\?\\") == 0) // \\?\C: is a drive's root
        home += L'\\';
    if (SystemError error = m_home.open(QString::fromStdWString(home)); error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    return FileOutcome::unchanged();
}

SystemError SourceFile::seekStart()
{
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(handleOf(m_handle), start, nullptr, FILE_BEGIN))
        return SystemError::fromCode(int(GetLastError()));
    return {};
}

qsizetype SourceFile::readSome(char *buffer, qsizetype size, SystemError &error)
{
    const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), buffer, chunk, &got, nullptr)) {
        error = SystemError::fromCode(int(GetLastError()));
        return -1;
    }
    return got;
}

FileOutcome SourceFile::checkWritable() const
{
    if (m_mode & FILE_ATTRIBUTE_READONLY)
        return FileOutcome::failed(Problem::ReadOnly);
    // What the file's security settings say for this user; a program that holds the file open
    // without letting others write it keeps it too.
    const std::wstring path = join(folderPath(m_home.m_handle, m_home.m_path), wide(m_homeName));
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_WRITE_DATA, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return failure(error == ERROR_ACCESS_DENIED ? Problem::ReadOnly : Problem::WriteFailed,
                       error);
    }
    CloseHandle(handle);
    return FileOutcome::unchanged();
}

bool SourceFile::isUnchanged() const
{
    BY_HANDLE_FILE_INFORMATION info;
    return fileInfo(handleOf(m_handle), info) && stampOf(info) == m_stamp;
}

bool SourceFile::contentAsRead() const
{
    return true; // never asked: nothing here is taken for a file system that caches attributes
}

// Replacement

void Replacement::discard()
{
    closeHandle(m_handle);
    if (!m_tempName.isEmpty() && m_source)
        DeleteFileW(
            join(folderPath(m_source->m_home.m_handle, m_source->m_home.m_path), wide(m_tempName))
                .c_str());
    m_tempName.clear();
    closeHandle(m_backupHandle);
    if (!m_backupTempName.isEmpty() && m_backup)
        DeleteFileW(
            join(folderPath(m_backup->m_handle, m_backup->m_path), wide(m_backupTempName)).c_str());
    m_backupTempName.clear();
}

FileOutcome Replacement::checkBackupName()
{
    // Not through a symbolic link, and not its very name (bak a link to its folder). Another
    // hard link of it, as a run killed between its two renames leaves, is an earlier copy like
    // any other.
    const SourceFile &from = *m_source;
    const std::wstring there = join(folderPath(m_backup->m_handle, m_backup->m_path), wide(m_name));
    FileStamp stamp;
    if (stampAt(there, stamp) && sameFile(stamp, from.m_stamp)) {
        BY_HANDLE_FILE_INFORMATION bak, home;
        const bool sameFolder = fileInfo(handleOf(m_backup->m_handle), bak) &&
                                fileInfo(handleOf(from.m_home.m_handle), home) &&
                                bak.dwVolumeSerialNumber == home.dwVolumeSerialNumber &&
                                bak.nFileIndexHigh == home.nFileIndexHigh &&
                                bak.nFileIndexLow == home.nFileIndexLow;
        const bool ownName =
            sameFolder &&
            QString::compare(m_name, QString::fromUtf8(from.m_homeName), Qt::CaseInsensitive) == 0;
        const DWORD attributes = GetFileAttributesW(there.c_str());
        if (ownName || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return FileOutcome::failed(Problem::BackupIsTarget);
        m_backupReplacesLink = true; // the stamp holds no change time: nothing to refresh
    }
    return FileOutcome::unchanged();
}

FileOutcome Replacement::createNewFile()
{
    const SourceFile &from = *m_source;
    std::wstring temp;
    const HANDLE handle = createTemp(folderPath(from.m_home.m_handle, from.m_home.m_path),
                                     wide(from.m_homeName), temp);
    if (handle == INVALID_HANDLE_VALUE)
        return failure(Problem::WriteFailed, GetLastError());
    m_handle = toHandle(handle);
    m_tempName = utf8(temp);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::copyIntoBackup()
{
    SourceFile &from = *m_source;
    std::wstring temp;
    const HANDLE out =
        createTemp(folderPath(m_backup->m_handle, m_backup->m_path), wide(m_name), temp);
    if (out == INVALID_HANDLE_VALUE)
        return failure(Problem::BackupFailed, GetLastError());
    m_backupHandle = toHandle(out);
    m_backupTempName = utf8(temp);

    // Read at offsets, and the file's own position put back: the rewrite reads it too.
    const HANDLE in = handleOf(from.m_handle);
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position = {};
    SetFilePointerEx(in, zero, &position, FILE_CURRENT);
    std::vector<char> buffer(1024 * 1024);
    quint64 offset = 0;
    for (;;) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            SetFilePointerEx(in, position, nullptr, FILE_BEGIN);
            return failure(Problem::ReadFailed, error);
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer.data(), got)) {
            const DWORD error = GetLastError();
            SetFilePointerEx(in, position, nullptr, FILE_BEGIN);
            return failure(Problem::BackupFailed, error);
        }
        offset += got;
    }
    SetFilePointerEx(in, position, nullptr, FILE_BEGIN);
    if (!from.isUnchanged())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::write(const char *data, qsizetype size)
{
    if (!writeAll(handleOf(m_handle), data, size))
        return failure(Problem::WriteFailed, GetLastError());
    m_written += size;
    return FileOutcome::unchanged();
}

FileOutcome Replacement::syncData()
{
    if (!FlushFileBuffers(handleOf(m_handle)))
        return failure(Problem::WriteFailed, GetLastError());
    if (m_backup && m_linkBackup) {
        // Linked, the back-up is the file read: its content is what must be on disk. Flushing
        // takes a handle that may write; a file that will not give one is left to the system.
        SourceFile &from = *m_source;
        const std::wstring path =
            join(folderPath(from.m_home.m_handle, from.m_home.m_path), wide(from.m_homeName));
        const HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            DWORD error = 0;
            if (fileInfo(handle, info) && sameFile(stampOf(info), from.m_stamp) &&
                !FlushFileBuffers(handle))
                error = GetLastError();
            CloseHandle(handle);
            if (error != 0)
                return failure(Problem::BackupFailed, error);
        }
    }
    if (m_backupHandle != -1 && !FlushFileBuffers(handleOf(m_backupHandle)))
        return failure(Problem::BackupFailed, GetLastError());
    return FileOutcome::unchanged();
}

FileOutcome Replacement::putInPlace()
{
    SourceFile &from = *m_source;
    const std::wstring home = folderPath(from.m_home.m_handle, from.m_home.m_path);
    const std::wstring target = join(home, wide(from.m_homeName));
    const std::wstring temp = join(home, wide(m_tempName));

    std::wstring bak;
    if (m_backup) {
        bak = folderPath(m_backup->m_handle, m_backup->m_path);
        if (m_linkBackup && m_backupTempName.isEmpty()) {
            std::wstring link;
            DWORD error = ERROR_FILE_EXISTS;
            for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
                link = tempName(wide(m_name));
                error = CreateHardLinkW(join(bak, link).c_str(), target.c_str(), nullptr)
                            ? 0
                            : GetLastError();
                if (error == ERROR_ALREADY_EXISTS)
                    error = ERROR_FILE_EXISTS;
            }
            if (error == 0) {
                m_backupTempName = utf8(link);
                // Linked by name: the name must have led to the very file that was read.
                FileStamp linked;
                if (!stampAt(join(bak, link), linked) || !sameFile(linked, from.m_stamp))
                    return FileOutcome::failed(Problem::ChangedDuringRun);
            } else if (FileStamp now; !stampAt(target, now) || now != from.m_stamp) {
                // A file deleted or renamed over since its read can no longer be linked.
                return FileOutcome::failed(Problem::ChangedDuringRun);
            } else if (error == ERROR_NOT_SAME_DEVICE || error == ERROR_INVALID_FUNCTION ||
                       error == ERROR_NOT_SUPPORTED || error == ERROR_TOO_MANY_LINKS ||
                       error == ERROR_ACCESS_DENIED) {
                // Some file systems (FAT, many network shares) take no links: a copy then.
                m_linkBackup = false;
                if (FileOutcome copied = copyIntoBackup(); copied.isProblem())
                    return copied;
                if (!FlushFileBuffers(handleOf(m_backupHandle)))
                    return failure(Problem::BackupFailed, GetLastError());
            } else {
                return failure(Problem::BackupFailed, error);
            }
        }
    }

    callReplaceHook(HookPoint::BackupMade, m_name);
    callReplaceHook(HookPoint::BeforeRename, m_name);
    // Right before each rename: the name must still lead to the very file that was read,
    // unchanged, or someone else's change would be lost.
    auto stillAsRead = [&]() {
        FileStamp now;
        return stampAt(target, now) && now == from.m_stamp;
    };
    // The new file looks like the old one; then the run's own handle on the file read goes:
    // Windows renames over no file that is held open, and bak\<name> may be another name of it.
    BY_HANDLE_FILE_INFORMATION old;
    const bool haveOld = fileInfo(handleOf(from.m_handle), old);
    copyAccessRules(handleOf(from.m_handle), handleOf(m_handle));
    setAttributes(handleOf(m_handle), keptAttributes(from.m_mode),
                  haveOld ? &old.ftCreationTime : nullptr);
    closeHandle(from.m_handle);
    if (m_backup) {
        if (!stillAsRead())
            return FileOutcome::failed(Problem::ChangedDuringRun);
        if (m_backupHandle != -1) {
            // A copy looks like the file it was made from, no longer hidden.
            setAttributes(handleOf(m_backupHandle), keptAttributes(from.m_mode));
            closeHandle(m_backupHandle);
        }
        const std::wstring backupTemp = join(bak, wide(m_backupTempName));
        if (!MoveFileExW(backupTemp.c_str(), join(bak, wide(m_name)).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return failure(Problem::BackupFailed, GetLastError());
        // Where bak\<name> had meanwhile become another name of the file (a second run linked
        // it), a rename done the POSIX way (wine's) does nothing and the temporary name stays.
        DeleteFileW(backupTemp.c_str());
        m_backupTempName.clear();
        callReplaceHook(HookPoint::BackupInPlace, m_name);
    }
    if (!stillAsRead())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    closeHandle(m_handle);
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failure(Problem::WriteFailed, GetLastError());
    m_tempName.clear();
    discard();
    return changedOutcome();
}

} // namespace zembrit
