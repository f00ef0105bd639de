#include "core/platform/directory_system.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <windows.h>

namespace zembrit::detail
{

namespace
{

// FindFirstFileExW takes a path of any length only in its "\\?\" form.
std::wstring searchPattern(const QString &path)
{
    QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!native.endsWith(u'\\'))
        native += u'\\';
    native += u'*';
    if (native.size() >= MAX_PATH && !native.startsWith(QLatin1String("\\\\?\\"))) {
        if (native.startsWith(QLatin1String("\\\\"))) // \\server\share\...
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else
            native.prepend(QLatin1String("\\\\?\\"));
    }
    return native.toStdWString();
}

} // namespace

DirectoryListing listNames(const QString &path, Wanted wanted)
{
    DirectoryListing result;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(searchPattern(path).c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) // only an empty root has not even "." in it
            result.error = qt_error_string(int(error));
        return result;
    }
    // What Explorer leaves out by default: hidden and system entries; a dot name is hidden
    // here as on Linux, so that the run's temporary files never show.
    constexpr DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (data.cFileName[0] == L'.' || (data.dwFileAttributes & hidden) ||
            folder != (wanted == Wanted::Folders))
            continue;
        result.names.append(QString::fromWCharArray(data.cFileName));
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        result.names.clear();
        result.error = qt_error_string(int(error));
    }
    return result;
}

QString workingFolder()
{
    return QDir::currentPath(); // UTF-16 names: nothing is lost
}

bool folderAt(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool entryAt(const QString &path)
{
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(path.toStdWString()), error));
}

} // namespace zembrit::detail
