/*
 * Supplies the POSIX answers, taken from Qt, that decide where programFilterFile() places the
 * filter list.
 */
#include "core/platform/appinfo.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace zembrit
{

bool folderWritable(const QString &folder)
{
    return QFileInfo(folder).isWritable();
}

QString userSettingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

} // namespace zembrit
