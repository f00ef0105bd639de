#pragma once
// Every text a run shows, built in one place so that tests compare them exactly.
#include <QList>
#include <QString>

namespace zembrit {

struct FileProblem {
    QString name;
    QString reason;
};

// "正在替换:/home/user/a.txt": the file just done.
QString progressCaption(const QString &directory, const QString &name);

// "共替换了  3 个文件的内容！": the count keeps a blank in front, in place of a sign.
QString finalMessageText(qint64 changedCount);

// The "错误" message after a run: every file left as it was, with the reason.
QString problemsText(const QString &directory, const QList<FileProblem> &problems);

// Why a file was skipped or failed.
QString binaryFileReason();
QString undecodableReason();
QString roundTripReason();
QString unencodableReason();
QString readFailedReason(const QString &systemReason);
QString backupFolderFailedReason(const QString &systemReason);
QString backupFailedReason(const QString &systemReason);
QString writeFailedReason(const QString &systemReason);
QString changedWhileReadingReason();

} // namespace zembrit
