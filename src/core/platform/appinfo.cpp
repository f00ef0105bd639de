#include "core/platform/appinfo.h"

#include <QCoreApplication>

namespace zembrit
{

ProgramVersion programVersion()
{
    return ProgramVersion{};
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace zembrit
