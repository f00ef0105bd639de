#include "core/platform/appinfo.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <windows.h>

namespace zembrit
{

bool folderWritable(const QString &folder)
{
    // Only making a file tells: the folder's attributes say nothing, and its access rules are
    // the system's to weigh (groups, inheritance, an administrator's token without its rights).
    const QString probe = QDir::toNativeSeparators(QDir(folder).absoluteFilePath(
        QStringLiteral(".zembrit-probe-%1")
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
    const HANDLE handle = CreateFileW(
        reinterpret_cast<const wchar_t *>(probe.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS; // someone's probe of the same name
    CloseHandle(handle);                            // deletes it
    return true;
}

QString userSettingsFolder()
{
    // %APPDATA%\zembrit: the roaming profile, which follows the user from machine to machine.
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace zembrit
