#include "core/platform/appinfo.h"

#include <QCoreApplication>
#include <QDir>

namespace zembrit
{

ProgramVersion programVersion()
{
    return ProgramVersion{};
}

QString programFolder()
{
    // In the system's own form, as every path the program shows (Qt gives "/" on Windows too).
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

} // namespace zembrit
