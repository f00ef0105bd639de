/*
 * Builds the captions and message texts as plain strings and keeps no state of its own, so its
 * functions can be called in any order. A file's name comes apart from its folder: joinPath puts
 * the two together, and shownName then makes the whole path fit to show. For files with a problem,
 * listedUnder writes a message cut to a fixed length while listedDetails writes the full list, and
 * both take their lines from listedLine, so a file reads the same in either.
 */
#include "gui/mainwindow/mainwindowtexts.h"

#include "core/platform/appinfo.h"
#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/platform/textops.h"

#include <algorithm>

namespace zembrit
{

// ---------------------------------------------------------------------------------------------
// The window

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
    return QStringLiteral("当前路径: ") + shownName(path);
}

// driveText goes in as given, without shownName, so the caller passes text that can already be
// shown.
QString driveErrorText(const QString &driveText)
{
    return QStringLiteral("驱动器 ") + driveText + QStringLiteral(" 没有准备好！");
}

// ---------------------------------------------------------------------------------------------
// A run

namespace
{
// A message box taller than the screen helps nobody; the details hold the whole list.
constexpr qsizetype shownInMessage = 40;

QString listedLine(const QString &directory, const ListedFile &file)
{
    return listedFileLine(shownName(joinPath(directory, file.name)), file.outcome);
}

// The heading, then the first files, each with its reason; the rest counted.
QString listedUnder(const QString &heading, const QString &directory,
                    const QList<ListedFile> &listed)
{
    QString text = heading;
    const qsizetype shown = std::min(listed.size(), shownInMessage);
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + listedLine(directory, listed[i]);
    // With 45 files, 40 are named and this line counts the other 5; with exactly 40 it is left
    // out. An empty list gives the heading alone.
    if (listed.size() > shown)
        text += QStringLiteral("\n……另有") + numberText(listed.size() - shown) +
                QStringLiteral("个文件，完整的列表见“显示详情”");
    return text;
}
} // namespace

QString progressCaption(const QString &directory, const QString &name)
{
    return QStringLiteral("正在替换:") + shownName(joinPath(directory, name));
}

QString workingCaption(const QString &directory, const QString &name, qint64 done, qint64 total)
{
    // Multiplying first keeps the integer division from giving 0 until the end: 3 of 8 is 300 / 8,
    // so 37. An empty file has total 0 and shows 0% instead of dividing by it, and the clamp holds
    // the figure at 100 should done pass total.
    const qint64 percent = total > 0 ? std::clamp<qint64>(done * 100 / total, 0, 100) : 0;
    return progressCaption(directory, name) + QStringLiteral(" (") + QString::number(percent) +
           QStringLiteral("%)");
}

QString waitingCaption(const QString &directory, const QString &name)
{
    return QStringLiteral("正在等待另一个替换完成:") + shownName(joinPath(directory, name));
}

QString changedFilesDetails(const QString &directory, const QList<ChangedFile> &files)
{
    QStringList lines;
    lines.reserve(files.size());
    for (const ChangedFile &file : files)
        lines.append(changedFileLine(shownName(joinPath(directory, file.name)), file.replacements));
    return lines.join(u'\n');
}

QString listedText(const QString &directory, const QList<ListedFile> &listed)
{
    // A changed file is listed only for its note.
    const bool anyChanged = std::any_of(listed.begin(), listed.end(), [](const auto &file) {
        return file.outcome.kind == FileOutcome::Changed;
    });
    const bool anyLeft = std::any_of(listed.begin(), listed.end(), [](const auto &file) {
        return file.outcome.kind != FileOutcome::Changed;
    });
    // Three headings: nothing changed, some changed and some left, or all changed but with a note.
    // An empty list would take the first, so ReplaceRun::finish asks for this text only when
    // something is listed.
    return listedUnder(!anyChanged ? QStringLiteral("下列文件没有替换，保持原样：")
                       : anyLeft ? QStringLiteral("下列文件没有替换（保持原样），或替换时有问题：")
                                 : QStringLiteral("下列文件已替换，但有问题："),
                       directory, listed);
}

QString listedDetails(const QString &directory, const QList<ListedFile> &listed)
{
    QStringList lines;
    lines.reserve(listed.size());
    // No limit here, as the last line of a cut message sends the reader to these details for the
    // complete list.
    for (const ListedFile &file : listed)
        lines.append(listedLine(directory, file));
    return lines.join(u'\n');
}

// ---------------------------------------------------------------------------------------------
// An undo

QString undoQuestionText(const QString &directory, const RunRecord &record)
{
    // The time is turned to local time for the reader. The count is every file in the record, not
    // a promise of how many will be restored, which is why the last sentence sets apart files
    // modified since.
    return QStringLiteral("撤销文件夹 ") + shownName(directory) +
           QStringLiteral(" 中最近一次的替换？\n\n时间：") +
           record.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral("\n查找内容：") + record.findText + QStringLiteral("\n替换为：") +
           record.replacementText + QStringLiteral("\n\n这次替换改动的 ") +
           numberText(record.files.size()) +
           QStringLiteral(
               " 个文件将从 bak 中的备份恢复为替换前的内容；之后又被修改过的文件保持不变。");
}

QString restoredFilesDetails(const QString &directory, const QStringList &names)
{
    QStringList lines;
    lines.reserve(names.size());
    for (const QString &name : names)
        lines.append(restoredFileLine(shownName(joinPath(directory, name))));
    return lines.join(u'\n');
}

QString undoListedText(const QString &directory, const QList<ListedFile> &listed)
{
    return listedUnder(QStringLiteral("下列文件没有恢复，保持原样："), directory, listed);
}

} // namespace zembrit
