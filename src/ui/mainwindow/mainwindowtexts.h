#pragma once
// Every text the main window builds, in one place so that tests compare them exactly: its
// captions, its messages, and what a run says. (The fixed captions of its controls stand in its
// control table, frmreplace.cpp.)
#include "core/replace/run.h"
#include "core/replace/undo.h"

#include <QList>
#include <QString>

namespace zembrit
{

// --- the window ---

// "Zembrit Ver 1.0"
QString titleCaption();
// "共有12个对象"
QString countCaption(qint64 count);
// "当前路径: /home/user"
QString pathCaption(const QString &path);
// The path shown, each byte of a name that is not text as U+FFFD.
// "驱动器 /media/usb 没有准备好！"
QString driveErrorText(const QString &driveText);
// A folder that cannot be read: names it and the system's reason.
QString folderErrorText(const QString &path, const QString &reason);
// A find or replacement text holding a line end: refused before the run.
QString lineEndInFindText();
QString lineEndInReplacementText();

// --- a run ---

// "正在替换:/home/user/a.txt": the file just done.
QString progressCaption(const QString &directory, const QString &name);

// "正在替换:/home/user/big.log (37%)": a long file, part way through.
QString workingCaption(const QString &directory, const QString &name, qint64 done, qint64 total);

// "正在等待另一个替换完成:/home/user/a.txt": another run of the program holds the file.
QString waitingCaption(const QString &directory, const QString &name);

// "共替换了  3 个文件的内容！": the count keeps a blank in front, in place of a sign.
QString finalMessageText(qint64 changedCount);

// A changed file and how many replacements it got.
struct ChangedFile {
    QString name;
    qint64 replacements = 0;
};

// "/home/user/a.txt：替换了 3 处": one changed file, its path as given.
QString changedFileLine(const QString &path, qint64 replacements);

// Every changed file, one a line in the run's order: the count message's details. Empty (no
// details) when no file changed.
QString changedFilesDetails(const QString &directory, const QList<ChangedFile> &files);

// "/home/user/d.bin：含有 NUL 字节，不是文本文件": one file left as it was, its path as given.
QString problemFileLine(const QString &path, const FileOutcome &outcome);

// Why one file was left as it was, in words a user understands.
QString problemReason(const FileOutcome &outcome);

// The "错误" message after a run: the first problems, then how many more there are.
QString problemsText(const QString &directory, const QList<FileProblem> &problems);

// Every problem, one a line: the message's details, to read and copy.
QString problemsDetails(const QString &directory, const QList<FileProblem> &problems);

// --- an undo of the folder's last run (Ctrl+Z, zembrit --undo) ---

// The confirmation that names the run: its folder, when, its texts and how many files it
// changed with a back-up.
QString undoQuestionText(const QString &directory, const RunRecord &record);

// Why there is nothing to undo in the folder (every state of LastRun but Ready).
QString undoStateText(const QString &directory, const LastRun &run);

// "共恢复了  3 个文件的内容！": as finalMessageText.
QString undoFinalMessageText(qint64 restoredCount);

// "/home/user/a.txt：已恢复为替换前的内容": one file put back, its path as given.
QString restoredFileLine(const QString &path);

// Every file put back, one a line: the count message's details; empty when none was.
QString restoredFilesDetails(const QString &directory, const QStringList &names);

// The "错误" message after an undo: the files left as they are, with the reason.
QString undoProblemsText(const QString &directory, const QList<FileProblem> &problems);

} // namespace zembrit
