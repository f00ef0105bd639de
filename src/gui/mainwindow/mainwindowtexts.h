#pragma once
// Every text the main window builds, in one place so that tests compare them exactly: its
// captions and its messages (what a run says, which the command line says too, is in
// runtexts.h). (The fixed captions of its controls stand in its
// control table, frmreplace.cpp.)
#include "core/run/run.h"
#include "core/run/undo.h"
#include "texts/runtexts.h"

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

// --- a run ---

// "正在替换:/home/user/a.txt": the file just done.
QString progressCaption(const QString &directory, const QString &name);

// "正在替换:/home/user/big.log (37%)": a long file, part way through.
QString workingCaption(const QString &directory, const QString &name, qint64 done, qint64 total);

// "正在等待另一个替换完成:/home/user/a.txt": another run of the program holds the file.
QString waitingCaption(const QString &directory, const QString &name);

// A changed file and how many replacements it got.
struct ChangedFile {
    QString name;
    qint64 replacements = 0;
};

// Every changed file, one a line in the run's order: the count message's details. Empty (no
// details) when no file changed.
QString changedFilesDetails(const QString &directory, const QList<ChangedFile> &files);

// The "错误" message after a run: the first files listed, then how many more there are.
QString listedText(const QString &directory, const QList<ListedFile> &listed);

// Every file listed, one a line with its reason: the message's details, to read and copy.
QString listedDetails(const QString &directory, const QList<ListedFile> &listed);

// --- an undo of the folder's last run (Ctrl+Z, zembrit --undo) ---

// The confirmation that names the run: its folder, when, its texts and how many files it
// changed with a back-up.
QString undoQuestionText(const QString &directory, const RunRecord &record);

// Every file put back, one a line: the count message's details; empty when none was.
QString restoredFilesDetails(const QString &directory, const QStringList &names);

// The "错误" message after an undo: the files left as they are, with the reason.
QString undoListedText(const QString &directory, const QList<ListedFile> &listed);

} // namespace zembrit
