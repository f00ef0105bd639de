/*
 * Words the filter dialog's captions, its input box and its error messages in Chinese. Each
 * function returns a fresh string and depends on nothing but its arguments.
 */
#include "ui/filter/filtertexts.h"

namespace zembrit
{

QString filterDialogTitle()
{
    return QStringLiteral("过滤文件");
}

QString filterFileErrorText(const FilterFileError &error)
{
    QString action;
    // The step chooses only the opening words; the path and the reason follow in the same form for
    // all three.
    switch (error.step) {
    case FilterFileError::Step::Create:
        action = QStringLiteral("无法创建过滤文件 ");
        break;
    case FilterFileError::Step::Read:
        action = QStringLiteral("无法读取过滤文件 ");
        break;
    case FilterFileError::Step::Write:
        action = QStringLiteral("无法保存过滤文件 ");
        break;
    }
    return action + error.path + QStringLiteral("：") + error.reason;
}

QString addPrompt()
{
    return QStringLiteral("输入扩展名，例如 *.html");
}

QString addTitle()
{
    return QStringLiteral("添加过滤");
}

QString addDefaultText()
{
    return QStringLiteral("*.");
}

QString duplicateEntryText(const QString &input)
{
    // The input is quoted unaltered: "*.txt" gives "已有扩展名 *.txt !".
    return QStringLiteral("已有扩展名 ") + input + QStringLiteral(" !");
}

QString invalidEntryText(const QString &input)
{
    return QStringLiteral("输入的扩展名 ") + input + QStringLiteral(" 无效!");
}

} // namespace zembrit
