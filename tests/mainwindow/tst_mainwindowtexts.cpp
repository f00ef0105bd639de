// The texts the main window shows, compared letter for letter: its captions, and what a run
// says about its progress, its count and every file it left as it was.
#include "common/testfiles.h"
#include "gui/mainwindow/mainwindowtexts.h"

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

FileOutcome noted(FileOutcome::Note note)
{
    FileOutcome outcome = FileOutcome::changed(1);
    outcome.note = note;
    return outcome;
}

QList<ListedFile> numberedFiles(int count)
{
    QList<ListedFile> problems;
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
    void everyReasonHasItsOwnWords();
    void reasonDetails_data();
    void reasonDetails();
    void listedFiles();
    void longList();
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

// Every problem, every note and every kind of node that is no regular file has words of its
// own: none empty, no two alike. A value added to the core without its words shows here.
void MainWindowTextsTest::everyReasonHasItsOwnWords()
{
    QHash<QString, QByteArray> seen; // the words, and the value that gave them
    const auto check = [&](const FileOutcome &outcome, const QByteArray &value) {
        const QString words = listedReason(outcome);
        QVERIFY2(!words.isEmpty(), value.constData());
        QVERIFY2(!seen.contains(words), (value + " says what " + seen.value(words) + " says"));
        seen.insert(words, value);
    };
    const QMetaEnum problems = QMetaEnum::fromType<P>();
    for (int i = 0; i < problems.keyCount(); ++i) {
        if (P(problems.value(i)) != P::None && P(problems.value(i)) != P::NotRegularFile)
            check(FileOutcome::failed(P(problems.value(i))), problems.key(i));
    }
    const QMetaEnum nodes = QMetaEnum::fromType<FileOutcome::Node>();
    for (int i = 0; i < nodes.keyCount(); ++i) {
        if (FileOutcome::Node(nodes.value(i)) != FileOutcome::Node::RegularFile)
            check(notRegular(FileOutcome::Node(nodes.value(i))), nodes.key(i));
    }
    const QMetaEnum notes = QMetaEnum::fromType<FileOutcome::Note>();
    for (int i = 0; i < notes.keyCount(); ++i) {
        if (FileOutcome::Note(notes.value(i)) != FileOutcome::Note::None)
            check(noted(FileOutcome::Note(notes.value(i))), notes.key(i));
    }
    // Where the old file went decides the words on a write that reached it.
    FileOutcome inBackup = noted(FileOutcome::Note::WrittenAfterReplace);
    inBackup.backupHoldsIt = true;
    check(inBackup, "WrittenAfterReplace, in the back-up");
}

// What an outcome carries beside its problem reaches the words: the encoding, the other name
// of the file, the system's own words in brackets; a code alone adds nothing, as the window
// never looks a code up.
void MainWindowTextsTest::reasonDetails_data()
{
    QTest::addColumn<FileOutcome>("outcome");
    QTest::addColumn<QString>("detail"); // the words hold it; empty: the words without details

    const QString sjis = QStringLiteral("SHIFT_JIS");
    for (const P problem : {P::GuessUnreadable, P::UncertainEncoding, P::ReadersDisagree,
                            P::NoConverter, P::RoundTrip, P::Unencodable})
        QTest::addRow("encoding, %s", QMetaEnum::fromType<P>().valueToKey(int(problem)))
            << skipped(problem, sjis) << sjis;

    FileOutcome same = FileOutcome::skipped(P::SameFile);
    same.sameAs = QStringLiteral("a.txt");
    QTest::newRow("the other name") << same << QStringLiteral("与 a.txt 是同一个文件");

    const QString denied = QStringLiteral("Permission denied");
    const auto system = [&](P problem) { return FileOutcome::failed(problem, EACCES, denied); };
    for (const P problem : {P::ReadOnly, P::ReadFailed, P::BackupFolderFailed, P::BackupFailed,
                            P::WriteFailed, P::OwnerNotKept, P::AccessNotKept, P::BackupGone})
        QTest::addRow("system reason, %s", QMetaEnum::fromType<P>().valueToKey(int(problem)))
            << system(problem) << QStringLiteral("（") + denied + QStringLiteral("）");
    FileOutcome backupOwner = noted(FileOutcome::Note::BackupOwnerNotKept);
    backupOwner.systemReason = denied;
    QTest::newRow("system reason, a note")
        << backupOwner << QStringLiteral("（") + denied + QStringLiteral("）");

    QTest::newRow("code without words") << FileOutcome::failed(P::WriteFailed, ENOSPC) << QString();
}

void MainWindowTextsTest::reasonDetails()
{
    QFETCH(FileOutcome, outcome);
    QFETCH(QString, detail);
    const QString words = listedReason(outcome);
    FileOutcome bare = outcome;
    bare.encoding.clear();
    bare.sameAs.clear();
    bare.systemReason.clear();
    bare.systemError = 0;
    if (detail.isEmpty()) {
        QCOMPARE(words, listedReason(bare));
    } else {
        QVERIFY2(words.contains(detail), qPrintable(words));
        QVERIFY2(!listedReason(bare).contains(detail), qPrintable(listedReason(bare)));
    }
}

void MainWindowTextsTest::listedFiles()
{
    FileOutcome gone =
        FileOutcome::failed(P::ReadFailed, ENOENT, QStringLiteral("No such file or directory"));
    const QList<ListedFile> problems = {{"a.bin", skipped(P::Binary)}, {"b.txt", gone}};
    QCOMPARE(listedText(native("/d"), problems),
             native("下列文件没有替换，保持原样：\n"
                    "/d/a.bin：含有 NUL 字节，不是文本文件\n"
                    "/d/b.txt：无法读取（No such file or directory）"));
    QCOMPARE(listedDetails(native("/d"), problems),
             native("/d/a.bin：含有 NUL 字节，不是文本文件\n"
                    "/d/b.txt：无法读取（No such file or directory）"));
    // A changed file listed for its back-up changes the heading.
    const QList<ListedFile> changed = {{"c.txt", noted(FileOutcome::Note::BackupOwnerNotKept)}};
    QCOMPARE(listedText(native("/d"), changed),
             native("下列文件已替换，但有问题：\n"
                    "/d/c.txt：已替换，但 bak 中的备份无法保留文件原来的所有者或组"));
    QVERIFY(listedText(native("/d"), problems + changed)
                .startsWith(QStringLiteral("下列文件没有替换（保持原样），或替换时有问题：\n")));
    // At a root the names follow the separator directly.
    QCOMPARE(listedDetails(native("/"), problems.mid(0, 1)),
             native("/a.bin：含有 NUL 字节，不是文本文件"));
}

void MainWindowTextsTest::longList()
{
    // Forty fit in the box; the rest are counted there and listed in the details.
    const QString forty = listedText(native("/d"), numberedFiles(40));
    QCOMPARE(forty.count(u'\n'), 40);
    QVERIFY(forty.endsWith(native("\n/d/39：按 GB18030 编码读出后不能原样写回")));

    const QString text = listedText(native("/d"), numberedFiles(45));
    QCOMPARE(text.count(u'\n'), 41);
    QVERIFY(text.startsWith(native("下列文件没有替换，保持原样：\n"
                                   "/d/0：按 GB18030 编码读出后不能原样写回\n")));
    QVERIFY(text.endsWith(native("\n/d/39：按 GB18030 编码读出后不能原样写回\n"
                                 "……另有5个文件，完整的列表见“显示详情”")));

    const QString details = listedDetails(native("/d"), numberedFiles(45));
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
    const QList<ListedFile> problems = {{name, skipped(P::Binary)}};
    QCOMPARE(
        listedText(folder, problems),
        native(
            "下列文件没有替换，保持原样：\n/d\uFFFD/bad\uFFFD.txt：含有 NUL 字节，不是文本文件"));
    QCOMPARE(listedDetails(folder, problems),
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
    QCOMPARE(undoListedText(native("/d"), {{QStringLiteral("b.txt"), skipped(P::ChangedSinceRun)}}),
             native("下列文件没有恢复，保持原样：\n"
                    "/d/b.txt：替换之后又被修改过，已不是那次替换写入的内容，没有恢复"));
}

QTEST_GUILESS_MAIN(MainWindowTextsTest)
#include "tst_mainwindowtexts.moc"
