#pragma once
// What a run and an undo say, in the words both the window and the command line use: each
// file changed, put back or left alone with its reason, the count, and the refusals before a
// run. Built in one place so that tests compare them exactly.
#include "core/report/outcome.h"
#include "core/run/undo.h"

#include <QString>

namespace zembrit
{

// A folder that cannot be read: names it and the system's reason.
QString folderErrorText(const QString &path, const QString &reason);

// A find or replacement text holding a line end: refused before the run.
QString lineEndInFindText();
QString lineEndInReplacementText();

// Memory ran out and the run stopped: the file part way through stays as it was.
QString outOfMemoryText();

// "共替换了  3 个文件的内容！": the count keeps a blank in front, in place of a sign.
QString finalMessageText(qint64 changedCount);

// "/home/user/a.txt：替换了 3 处": one changed file, its path as given.
QString changedFileLine(const QString &path, qint64 replacements);

// "/home/user/d.bin：含有 NUL 字节，不是文本文件": one listed file (left as it was, failed, or
// changed with a note), its path as given.
QString listedFileLine(const QString &path, const FileOutcome &outcome);

// Why one file is listed, in words a user understands: its problem, or the note on a changed
// file.
QString listedReason(const FileOutcome &outcome);

// Why there is nothing to undo in the folder (every state of LastRun but Ready).
QString undoStateText(const QString &directory, const LastRun &run);

// "共恢复了  3 个文件的内容！": as finalMessageText.
QString undoFinalMessageText(qint64 restoredCount);

// Said after an undo's count: files an earlier undo of the run had put back.
QString restoredBeforeText(qint64 count);

// An undo of a record cut short: the back-ups in bak it does not name, whose files it cannot
// reach.
QString unreachedText(qint64 count);

// A run that stopped because its undo record could not be written (the system's reason).
QString recordFailedText(const QString &reason);

// "/home/user/a.txt：已恢复为替换前的内容": one file put back, its path as given.
QString restoredFileLine(const QString &path);

} // namespace zembrit
