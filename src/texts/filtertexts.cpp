/*
 * Supplies the Chinese wording for the filter list dialog: fixed captions, sentences quoting what
 * was typed, and the message for a filter file failure. The functions keep no state and can be
 * called in any order.
 */
#include "texts/filtertexts.h"

namespace zembrit
{

QString filterDialogTitle()
{
    return QStringLiteral("过滤文件");
}

QString filterFileErrorText(const FilterFileError &error)
{
    QString action;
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
    QString reason = error.reason;
    // A refusal replaces error.reason with words of its own; None keeps the reason that came with
    // the error.
    switch (error.refusal) {
    case FilterFileError::Refusal::None:
        break;
    case FilterFileError::Refusal::TooLarge:
        // The byte limit is shown in whole KiB by integer division: 65536 bytes would read as 64,
        // and a remainder is dropped.
        reason = QStringLiteral("文件超过 %1 KiB 或 %2 行，不是过滤列表")
                     .arg(filterFileMaxBytes / 1024)
                     .arg(filterFileMaxLines);
        break;
    case FilterFileError::Refusal::NotText:
        reason = QStringLiteral("文件不是 UTF-8 文本，不是过滤列表");
        break;
    }
    return action + error.path + QStringLiteral("：") + reason;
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
    return QStringLiteral("已有扩展名 ") + input + QStringLiteral(" !");
}

QString invalidEntryText(const QString &input)
{
    return QStringLiteral("输入的扩展名 ") + input + QStringLiteral(" 无效!");
}

} // namespace zembrit
