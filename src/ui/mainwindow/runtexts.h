#pragma once
// Every text a run shows, built in one place so that tests compare them exactly.
#include "core/replace/run.h"

#include <QList>
#include <QString>

namespace zembrit
{

// "正在替换:/home/user/a.txt": the file just done.
QString progressCaption(const QString &directory, const QString &name);

// "正在替换:/home/user/big.log (37%)": a long file, part way through.
QString workingCaption(const QString &directory, const QString &name, qint64 done, qint64 total);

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

} // namespace zembrit
