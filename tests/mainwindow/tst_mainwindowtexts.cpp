// The texts the main window shows, compared letter for letter: its captions, and what a run
// says about its progress, its count and every file it left as it was.
#include "common/testfiles.h"
#include "ui/mainwindow/mainwindowtexts.h"

#include <QtTest>

#include <cerrno>

using namespace zembrit;

namespace
{
using P = FileOutcome::Problem;

// A text with the paths in it in the system's own form (backslashes on Windows), as the window
// shows them; these texts have no other slash.
QString native(const char *text)
{
    return testfiles::native(QString::fromUtf8(text));
}

FileOutcome skipped(P problem, const QString &encoding = QString())
{
    FileOutcome outcome = FileOutcome::skipped(problem);
    outcome.encoding = encoding;
    return outcome;
}

FileOutcome notRegular(FileOutcome::Node node)
{
    FileOutcome outcome = FileOutcome::skipped(P::NotRegularFile);
    outcome.node = node;
    return outcome;
}

QList<FileProblem> numberedProblems(int count)
{
    QList<FileProblem> problems;
    for (int i = 0; i < count; ++i)
        problems.append({QString::number(i), skipped(P::RoundTrip, QStringLiteral("GB18030"))});
    return problems;
}
} // namespace

class MainWindowTextsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowCaptions();
    void progressCaptions_data();
    void progressCaptions();
    void finalMessage_data();
    void finalMessage();
    void reasons_data();
    void reasons();
    void problemsList();
    void longProblemsList();
    void namesShowTheirStandIn();
    void lineEndMessages();
    void undoTexts();
};

void MainWindowTextsTest::windowCaptions()
{
    QCOMPARE(titleCaption(), QStringLiteral("Zembrit Ver 1.0"));
    QCOMPARE(countCaption(0), QStringLiteral("共有0个对象"));
    QCOMPARE(countCaption(40000), QStringLiteral("共有40000个对象"));
    QCOMPARE(pathCaption(QStringLiteral("/")), QStringLiteral("当前路径: /"));
    QCOMPARE(driveErrorText(QStringLiteral("/media/usb")),
             QStringLiteral("驱动器 /media/usb 没有准备好！"));
    QCOMPARE(folderErrorText(QStringLiteral("/d/x"), QStringLiteral("Permission denied")),
             QStringLiteral("无法读取文件夹 /d/x：Permission denied"));
}

void MainWindowTextsTest::progressCaptions_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("finished");
    QTest::newRow("folder") << native("/home/u") << qint64(37) << qint64(100)
                            << native("正在替换:/home/u/a.txt (37%)")
                            << native("正在替换:/home/u/a.txt");
    // At a root the path already ends in its separator, and it is not doubled.
    QTest::newRow("root") << native("/") << qint64(0) << qint64(100)
                          << native("正在替换:/a.txt (0%)") << native("正在替换:/a.txt");
    QTest::newRow("ending in a separator")
        << native("/home/u/") << qint64(1) << qint64(3) << native("正在替换:/home/u/a.txt (33%)")
        << native("正在替换:/home/u/a.txt");
    // Sizes beyond 32-bit arithmetic: 3 GiB of 4 GiB.
    QTest::newRow("large file") << native("/d") << qint64(3) * 1024 * 1024 * 1024
                                << qint64(4) * 1024 * 1024 * 1024
                                << native("正在替换:/d/a.txt (75%)") << native("正在替换:/d/a.txt");
    // A file that grew while being read, or one of no size, never shows a nonsense figure.
    QTest::newRow("past its size")
        << native("/d") << qint64(150) << qint64(100) << native("正在替换:/d/a.txt (100%)")
        << native("正在替换:/d/a.txt");
    QTest::newRow("no size") << native("/d") << qint64(10) << qint64(0)
                             << native("正在替换:/d/a.txt (0%)") << native("正在替换:/d/a.txt");
}

void MainWindowTextsTest::progressCaptions()
{
    QFETCH(QString, directory);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, working);
    QFETCH(QString, finished);
    QCOMPARE(workingCaption(directory, QStringLiteral("a.txt"), done, total), working);
    QCOMPARE(progressCaption(directory, QStringLiteral("a.txt")), finished);
}

void MainWindowTextsTest::finalMessage_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Two blanks before the number (one of them the place of a sign), one after it.
    QTest::newRow("three") << qint64(3) << QStringLiteral("共替换了  3 个文件的内容！");
    QTest::newRow("none") << qint64(0) << QStringLiteral("共替换了  0 个文件的内容！");
    QTest::newRow("more than 32767")
        << qint64(32768) << QStringLiteral("共替换了  32768 个文件的内容！");
}

void MainWindowTextsTest::finalMessage()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(finalMessageText(count), text);
}

void MainWindowTextsTest::reasons_data()
{
    QTest::addColumn<FileOutcome>("outcome");
    QTest::addColumn<QString>("reason");
    using N = FileOutcome::Node;
    QTest::newRow("folder") << notRegular(N::Folder) << QStringLiteral("是文件夹，不是普通文件");
    QTest::newRow("pipe") << notRegular(N::Pipe) << QStringLiteral("是命名管道，不是普通文件");
    QTest::newRow("char device") << notRegular(N::CharDevice)
                                 << QStringLiteral("是字符设备，不是普通文件");
    QTest::newRow("block device") << notRegular(N::BlockDevice)
                                  << QStringLiteral("是块设备，不是普通文件");
    QTest::newRow("socket") << notRegular(N::Socket) << QStringLiteral("是套接字，不是普通文件");
    QTest::newRow("other node") << notRegular(N::Other)
                                << QStringLiteral("是特殊文件，不是普通文件");
    QTest::newRow("name") << skipped(P::NameNotText)
                          << QStringLiteral("文件名含有系统的文件名中不能有的字符，无法按名称打开");
    QTest::newRow("binary") << skipped(P::Binary) << QStringLiteral("含有 NUL 字节，不是文本文件");
    QTest::newRow("mixed") << skipped(P::MixedUtf8)
                           << QStringLiteral(
                                  "大部分是 UTF-8，但夹杂着其他编码的字节，无法安全改写");
    QTest::newRow("utf-16") << skipped(P::BadUtf16)
                            << QStringLiteral("有 UTF-16 字节序标记，但内容不是有效的 UTF-16"
                                              "（长度为奇数或有不成对的代理项）");
    QTest::newRow("unknown") << skipped(P::UnknownEncoding)
                             << QStringLiteral(
                                    "编码无法识别（不是 UTF-8、GB18030，也不是能识别的其他编码）");
    QTest::newRow("UTF-16 without mark")
        << skipped(P::Utf16WithoutMark)
        << QStringLiteral("是没有字节顺序标记的 UTF-16 文本，无法确定其编码");
    QTest::newRow("guess unreadable")
        << skipped(P::GuessUnreadable, QStringLiteral("SHIFT_JIS"))
        << QStringLiteral("无法确定文件的编码（看起来像 SHIFT_JIS，但不能按它正确读出）");
    QTest::newRow("uncertain") << skipped(P::UncertainEncoding, QStringLiteral("WINDOWS-1250"))
                               << QStringLiteral(
                                      "无法确定文件的编码（可能是 WINDOWS-1250），"
                                      "按不同编码替换的结果会不同，为免写坏文件未作替换");
    QTest::newRow("readers disagree")
        << skipped(P::ReadersDisagree, QStringLiteral("ISO-8859-15"))
        << QStringLiteral("文件可能是 ISO-8859-15 或与它相近的编码，查找或替换的文字在这些编码中的"
                          "字节不同，为免写坏文件未作替换");
    QTest::newRow("no converter")
        << skipped(P::NoConverter, QStringLiteral("ISO-2022-JP"))
        << QStringLiteral("看来是 ISO-2022-JP 编码的文本，但系统没有这种编码的转换器，无法读写");
    QTest::newRow("round trip") << skipped(P::RoundTrip, QStringLiteral("Big5"))
                                << QStringLiteral("按 Big5 编码读出后不能原样写回");
    QTest::newRow("unencodable") << skipped(P::Unencodable, QStringLiteral("Shift_JIS"))
                                 << QStringLiteral(
                                        "替换后的内容无法用文件原来的编码（Shift_JIS）写出");
    QTest::newRow("backup is target")
        << FileOutcome::failed(P::BackupIsTarget)
        << QStringLiteral("bak 中的备份文件就是这个文件本身（经由链接），无法备份");
    QTest::newRow("changed meanwhile")
        << FileOutcome::failed(P::ChangedDuringRun)
        << QStringLiteral("在替换期间已被其他程序修改、移动或删除，未替换");
    QTest::newRow("stopped") << FileOutcome::failed(P::Stopped)
                             << QStringLiteral("替换被中止，文件保持原样");

    // Failures of the system carry its own words, as the core gave them ...
    QTest::newRow("read only") << FileOutcome::failed(P::ReadOnly, EACCES,
                                                      QStringLiteral("Permission denied"))
                               << QStringLiteral("文件是只读的（Permission denied）");
    QTest::newRow("read") << FileOutcome::failed(P::ReadFailed, EIO,
                                                 QStringLiteral("Input/output error"))
                          << QStringLiteral("无法读取（Input/output error）");
    QTest::newRow("backup folder")
        << FileOutcome::failed(P::BackupFolderFailed, ENOSPC,
                               QStringLiteral("No space left on device"))
        << QStringLiteral("无法建立备份文件夹 bak（No space left on device）");
    QTest::newRow("backup") << FileOutcome::failed(P::BackupFailed, EROFS,
                                                   QStringLiteral("Read-only file system"))
                            << QStringLiteral("无法备份到 bak（Read-only file system）");
    QTest::newRow("write") << FileOutcome::failed(P::WriteFailed, EIO,
                                                  QStringLiteral("Disk quota exceeded"))
                           << QStringLiteral("无法写入（Disk quota exceeded）");
    QTest::newRow("owner") << FileOutcome::failed(P::OwnerNotKept, EPERM,
                                                  QStringLiteral("Operation not permitted"))
                           << QStringLiteral(
                                  "无法保留文件原来的所有者或组（Operation not permitted）");
    QTest::newRow("access") << FileOutcome::failed(P::AccessNotKept, EPERM,
                                                   QStringLiteral("Operation not permitted"))
                            << QStringLiteral("新文件无法去掉原文件没有的访问控制列表（ACL），"
                                              "替换会放宽访问权限（Operation not permitted）");
    FileOutcome backupOwner = FileOutcome::changed();
    backupOwner.problem = P::BackupOwnerNotKept;
    backupOwner.systemReason = QStringLiteral("Operation not permitted");
    QTest::newRow("back-up owner")
        << backupOwner
        << QStringLiteral(
               "已替换，但 bak 中的备份无法保留文件原来的所有者或组（Operation not permitted）");
    // An undo's: what another program did since the run.
    QTest::newRow("changed since the run")
        << skipped(P::ChangedSinceRun)
        << QStringLiteral("替换之后又被修改过，已不是那次替换写入的内容，没有恢复");
    QTest::newRow("back-up gone")
        << FileOutcome::failed(P::BackupGone, ENOENT, QStringLiteral("No such file or directory"))
        << QStringLiteral("bak 中的备份已经不在了，没有恢复（No such file or directory）");
    QTest::newRow("back-up changed")
        << skipped(P::BackupChanged)
        << QStringLiteral("bak 中的备份已被修改过，不再是替换前的内容，没有恢复");
    // ... and nothing in brackets without them: the words come with the code from the core, the
    // window never looks a code up.
    QTest::newRow("no reason") << FileOutcome::failed(P::ReadFailed) << QStringLiteral("无法读取");
    QTest::newRow("code without words")
        << FileOutcome::failed(P::WriteFailed, ENOSPC) << QStringLiteral("无法写入");
}

void MainWindowTextsTest::reasons()
{
    QFETCH(FileOutcome, outcome);
    QFETCH(QString, reason);
    QCOMPARE(problemReason(outcome), reason);
}

void MainWindowTextsTest::problemsList()
{
    FileOutcome gone =
        FileOutcome::failed(P::ReadFailed, ENOENT, QStringLiteral("No such file or directory"));
    const QList<FileProblem> problems = {{"a.bin", skipped(P::Binary)}, {"b.txt", gone}};
    QCOMPARE(problemsText(native("/d"), problems),
             native("下列文件没有替换，保持原样：\n"
                    "/d/a.bin：含有 NUL 字节，不是文本文件\n"
                    "/d/b.txt：无法读取（No such file or directory）"));
    QCOMPARE(problemsDetails(native("/d"), problems),
             native("/d/a.bin：含有 NUL 字节，不是文本文件\n"
                    "/d/b.txt：无法读取（No such file or directory）"));
    // A changed file listed for its back-up changes the heading.
    FileOutcome backupOwner = FileOutcome::changed();
    backupOwner.problem = P::BackupOwnerNotKept;
    const QList<FileProblem> noted = {{"c.txt", backupOwner}};
    QCOMPARE(problemsText(native("/d"), noted),
             native("下列文件已替换，但有问题：\n"
                    "/d/c.txt：已替换，但 bak 中的备份无法保留文件原来的所有者或组"));
    QVERIFY(problemsText(native("/d"), problems + noted)
                .startsWith(QStringLiteral("下列文件没有替换（保持原样），或替换时有问题：\n")));
    // At a root the names follow the separator directly.
    QCOMPARE(problemsDetails(native("/"), problems.mid(0, 1)),
             native("/a.bin：含有 NUL 字节，不是文本文件"));
}

void MainWindowTextsTest::longProblemsList()
{
    // Forty fit in the box; the rest are counted there and listed in the details.
    const QString forty = problemsText(native("/d"), numberedProblems(40));
    QCOMPARE(forty.count(u'\n'), 40);
    QVERIFY(forty.endsWith(native("\n/d/39：按 GB18030 编码读出后不能原样写回")));

    const QString text = problemsText(native("/d"), numberedProblems(45));
    QCOMPARE(text.count(u'\n'), 41);
    QVERIFY(text.startsWith(native("下列文件没有替换，保持原样：\n"
                                   "/d/0：按 GB18030 编码读出后不能原样写回\n")));
    QVERIFY(text.endsWith(native("\n/d/39：按 GB18030 编码读出后不能原样写回\n"
                                 "……另有5个文件，完整的列表见“显示详情”")));

    const QString details = problemsDetails(native("/d"), numberedProblems(45));
    const QStringList lines = details.split(u'\n');
    QCOMPARE(lines.size(), 45);
    QCOMPARE(lines.first(), native("/d/0：按 GB18030 编码读出后不能原样写回"));
    QCOMPARE(lines.last(), native("/d/44：按 GB18030 编码读出后不能原样写回"));
}

// A name or folder holding bytes that are no text (each carried as a lone surrogate) shows each
// such byte as U+FFFD wherever the window names it.
void MainWindowTextsTest::namesShowTheirStandIn()
{
    const QString folder = testfiles::native(QString::fromUtf16(u"/d\xDCFF"));
    const QString name = QString::fromUtf16(u"bad\xDCFE.txt");
    QCOMPARE(progressCaption(folder, name), native("正在替换:/d\uFFFD/bad\uFFFD.txt"));
    QCOMPARE(workingCaption(folder, name, 1, 2), native("正在替换:/d\uFFFD/bad\uFFFD.txt (50%)"));
    const QList<FileProblem> problems = {{name, skipped(P::Binary)}};
    QCOMPARE(
        problemsText(folder, problems),
        native(
            "下列文件没有替换，保持原样：\n/d\uFFFD/bad\uFFFD.txt：含有 NUL 字节，不是文本文件"));
    QCOMPARE(problemsDetails(folder, problems),
             native("/d\uFFFD/bad\uFFFD.txt：含有 NUL 字节，不是文本文件"));
    QCOMPARE(pathCaption(folder), native("当前路径: /d\uFFFD"));
    QCOMPARE(folderErrorText(folder, QStringLiteral("Permission denied")),
             native("无法读取文件夹 /d\uFFFD：Permission denied"));
}

void MainWindowTextsTest::lineEndMessages()
{
    QCOMPARE(lineEndInFindText(),
             QStringLiteral("查找内容不能包含换行：文件是逐行查找的，含有换行的内容永远找不到。"));
    QCOMPARE(lineEndInReplacementText(), QStringLiteral("替换为的内容不能包含换行。"));
}

// What an undo says, in the window and on the command line: the confirmation naming the run,
// why there is nothing to undo, the count and the files put back or left.
void MainWindowTextsTest::undoTexts()
{
    RunRecord record;
    record.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    record.findText = QStringLiteral("abc");
    record.replacementText = QStringLiteral("中文");
    record.files.resize(12);
    QCOMPARE(undoQuestionText(native("/d"), record),
             native("撤销文件夹 /d 中最近一次的替换？\n\n时间：2026-03-04 05:06:07\n"
                    "查找内容：abc\n替换为：中文\n\n这次替换改动的 12 个文件将从 bak 中的备份恢复为"
                    "替换前的内容；之后又被修改过的文件保持不变。"));

    LastRun run;
    const auto state = [&](UndoState value) {
        run.state = value;
        return undoStateText(native("/d"), run);
    };
    QCOMPARE(state(UndoState::NoRecord),
             native("文件夹 /d 中没有可以撤销的替换（只有备份了替换前文件的替换才能撤销）。"));
    QCOMPARE(state(UndoState::NoBackup),
             native("文件夹 /d 中最近一次的替换没有备份替换前的文件，无法撤销。"));
    QCOMPARE(state(UndoState::AlreadyUndone), native("文件夹 /d 中最近一次的替换已经撤销过了。"));
    QCOMPARE(state(UndoState::Unreadable),
             native("文件夹 /d 的 bak 中的替换记录无法读取，无法撤销。"));
    run.reason = QStringLiteral("Permission denied");
    QCOMPARE(state(UndoState::FolderFailed), native("无法读取文件夹 /d：Permission denied"));

    QCOMPARE(undoFinalMessageText(3), QStringLiteral("共恢复了  3 个文件的内容！"));
    QCOMPARE(restoredFileLine(QStringLiteral("w/a.txt")),
             QStringLiteral("w/a.txt：已恢复为替换前的内容"));
    QCOMPARE(restoredFilesDetails(native("/d"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}),
             native("/d/a.txt：已恢复为替换前的内容\n/d/b.txt：已恢复为替换前的内容"));
    QCOMPARE(restoredFilesDetails(native("/d"), {}), QString());
    QCOMPARE(
        undoProblemsText(native("/d"), {{QStringLiteral("b.txt"), skipped(P::ChangedSinceRun)}}),
        native("下列文件没有恢复，保持原样：\n"
               "/d/b.txt：替换之后又被修改过，已不是那次替换写入的内容，没有恢复"));
}

QTEST_GUILESS_MAIN(MainWindowTextsTest)
#include "tst_mainwindowtexts.moc"
