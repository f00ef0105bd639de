#include "ui/mainwindow/captions.h"

#include "core/platform/appinfo.h"
#include "core/platform/textops.h"

namespace zembrit
{

QString titleCaption()
{
    const ProgramVersion v = programVersion();
    return QStringLiteral("Zembrit Ver ") + numberText(v.major) + u'.' + numberText(v.minor);
}

QString countCaption(qint64 count)
{
    return QStringLiteral("共有") + numberText(count) + QStringLiteral("个对象");
}

QString pathCaption(const QString &path)
{
    return QStringLiteral("当前路径: ") + path;
}

QString driveErrorText(const QString &driveText)
{
    return QStringLiteral("驱动器 ") + driveText + QStringLiteral(" 没有准备好！");
}

QString folderErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取文件夹 ") + path + QStringLiteral("：") + reason;
}

} // namespace zembrit
