/*
 * Turns Qt's mounted volumes into rows, dropping invalid ones but keeping those not ready, and
 * leaves filtering and order to drivesFromMountTable.
 */
#include "core/platform/volumes_system.h"

#include <QStorageInfo>

namespace zembrit::detail
{

QList<Volume> systemVolumes()
{
    QList<Volume> rows;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (info.isValid())
            rows.append(Volume{info.rootPath(), info.isReady(), info.fileSystemType()});
    }
    return drivesFromMountTable(rows);
}

} // namespace zembrit::detail
