/*
 * Builds the Chinese texts of a replace run from fixed wording and the arguments, keeping no state
 * between calls. The reason texts carry neither path nor line break, because problemsText sets
 * each reason after its file's path on one line.
 */
#include "core/replace/runtexts.h"

#include "core/platform/fileops.h"
#include "core/platform/textops.h"

#include <algorithm>

namespace zembrit {

namespace {
// A message box taller than the screen helps nobody; the rest is counted instead.
constexpr qsizetype listedProblems = 40;
} // namespace

QString progressCaption(const QString &directory, const QString &name)
{
    return QStringLiteral("正在替换:") + joinPath(directory, name);
}

QString finalMessageText(qint64 changedCount)
{
    // The literal ends in a blank and signedNumberText puts another where a sign would go, so 3
    // shows after two blanks.
    return QStringLiteral("共替换了 ") + signedNumberText(changedCount) +
           QStringLiteral(" 个文件的内容！");
}

QString problemsText(const QString &directory, const QList<FileProblem> &problems)
{
    QString text = QStringLiteral("下列文件没有替换，保持原样：");
    const qsizetype shown = std::min(problems.size(), listedProblems);
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + joinPath(directory, problems[i].name) + QStringLiteral("：") +
                problems[i].reason;
    // With 43 problems the loop lists 40 and this line counts the other 3; with 40 or fewer it is
    // left out.
    if (problems.size() > shown)
        text += QStringLiteral("\n……另有") + numberText(problems.size() - shown) +
                QStringLiteral("个文件");
    return text;
}

QString binaryFileReason()
{
    return QStringLiteral("含有 NUL 字节，不是文本文件");
}

QString undecodableReason()
{
    return QStringLiteral("编码无法识别（不是 UTF-8、GB18030，也没有 UTF-16 字节序标记）");
}

QString roundTripReason()
{
    return QStringLiteral("按其编码读出后不能原样写回");
}

QString unencodableReason()
{
    return QStringLiteral("替换后的内容无法用文件原来的编码写出");
}

QString readFailedReason(const QString &systemReason)
{
    // The system's words go in unchanged, here and in the three texts below that take them; an
    // empty reason leaves empty brackets.
    return QStringLiteral("无法读取（") + systemReason + QStringLiteral("）");
}

QString backupFolderFailedReason(const QString &systemReason)
{
    return QStringLiteral("无法建立备份文件夹 bak（") + systemReason + QStringLiteral("）");
}

QString backupFailedReason(const QString &systemReason)
{
    return QStringLiteral("无法备份到 bak（") + systemReason + QStringLiteral("）");
}

QString writeFailedReason(const QString &systemReason)
{
    return QStringLiteral("无法写入（") + systemReason + QStringLiteral("）");
}

QString changedWhileReadingReason()
{
    return QStringLiteral("读取期间文件被改动");
}

} // namespace zembrit
