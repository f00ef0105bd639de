/*
 * Builds the main window's Chinese captions and error messages from plain values, without reading
 * or changing the window itself.
 */
#include "ui/mainwindow/captions.h"

#include "core/platform/appinfo.h"
#include "core/platform/systemname.h"
#include "core/platform/textops.h"

namespace zembrit
{

QString titleCaption()
{
    const ProgramVersion v = programVersion();
    // Only the first two parts of the version are shown: major 2 and minor 5 give "Zembrit Ver
    // 2.5".
    return QStringLiteral("Zembrit Ver ") + numberText(v.major) + u'.' + numberText(v.minor);
}

QString countCaption(qint64 count)
{
    return QStringLiteral("共有") + numberText(count) + QStringLiteral("个对象");
}

QString pathCaption(const QString &path)
{
    return QStringLiteral("当前路径: ") + shownName(path);
}

QString driveErrorText(const QString &driveText)
{
    // driveText is inserted as given, whereas paths go through shownName.
    return QStringLiteral("驱动器 ") + driveText + QStringLiteral(" 没有准备好！");
}

QString folderErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取文件夹 ") + shownName(path) + QStringLiteral("：") + reason;
}

QString lineEndInFindText()
{
    return QStringLiteral("查找内容不能包含换行：文件是逐行查找的，含有换行的内容永远找不到。");
}

QString lineEndInReplacementText()
{
    return QStringLiteral("替换为的内容不能包含换行。");
}

} // namespace zembrit
