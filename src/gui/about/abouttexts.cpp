/*
 * Plain functions that return fixed or joined strings and keep no state; the mail label and the
 * mail link both take the address from mailAddress(), so they cannot drift apart.
 */
#include "gui/about/abouttexts.h"

#include "core/platform/textops.h"

namespace zembrit
{

QString creditLine()
{
    return QStringLiteral("作者：Zembrit 开发组");
}

QString homePageAddress()
{
    return QStringLiteral("http://zembrit.test/");
}

QString mailAddress()
{
    return QStringLiteral("me@zembrit.test");
}

QString aboutTitle()
{
    return QStringLiteral("关于");
}

QString programTitle()
{
    return QStringLiteral("Zembrit");
}

QString okCaption()
{
    return QStringLiteral("确定");
}

QString versionLine(const ProgramVersion &version)
{
    // The chain starts from a string, so each u'.' is appended as a character.
    return QStringLiteral("版本 ") + numberText(version.major) + u'.' + numberText(version.minor) +
           u'.' + numberText(version.revision);
}

QString mailLabelText()
{
    return QStringLiteral("E-mail:") + mailAddress();
}

QString mailTarget()
{
    return QStringLiteral("mailto:") + mailAddress();
}

QString homePageToolTip()
{
    return QStringLiteral("点击这里访问我的主页");
}

QString mailToolTip()
{
    return QStringLiteral("点击这里给我发E-mail");
}

QString linkOpenErrorText(const QString &target)
{
    // The target goes in unchanged: for the mail link the message shows "mailto:" too.
    return QStringLiteral("无法打开 ") + target + QStringLiteral("：没有找到能打开它的程序。");
}

} // namespace zembrit
