// Nothing lost when others work on the folder at the same time: another program's change at
// each moment of a file's way from its read to its rename (also where the file system caches
// attributes), a second run at the same time, a program holding a file open for writing, and
// the run's own folder renamed meanwhile.
#include "core/files/testhooks.h"
#include "core/report/outcome.h"
#include "core/run/run.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "safetyfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <map>

using namespace zembrit;
using namespace safetyfixture;
using childrun::describe;
using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using testsystem::Facility;
using Problem = FileOutcome::Problem;

namespace
{

// What another program does to the target.
enum class Change { Append, Truncate, Delete, RenameOver, Overwrite };

QString pointName(Hook point)
{
    switch (point) {
    case Hook::FileRead:
        return QStringLiteral("after the read");
    case Hook::FilePending:
        return QStringLiteral("while pending");
    case Hook::Syncing:
        return QStringLiteral("while syncing");
    case Hook::BeforeRename:
        return QStringLiteral("before the rename");
    case Hook::BackupInPlace:
        return QStringLiteral("after the back-up's rename");
    }
    return QString();
}

// What another program does, done to path; returns what the file must then hold, or empty
// with gone set when it must not exist.
QByteArray applyChange(Change change, const QString &path, bool &gone)
{
    gone = false;
    const QByteArray before = readBytes(path);
    switch (change) {
    case Change::Append: {
        QFile file(path);
        if (!file.open(QIODevice::Append) || file.write("appended meanwhile\n") < 0)
            qFatal("cannot append");
        return before + "appended meanwhile\n";
    }
    case Change::Truncate:
        if (!QFile::resize(path, 3))
            qFatal("cannot truncate");
        return before.left(3);
    case Change::Overwrite: { // the same size, in place
        QByteArray now = before;
        now[0] = now[0] == 'X' ? 'Y' : 'X';
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || file.write(now.left(1)) != 1)
            qFatal("cannot overwrite");
        return now;
    }
    case Change::Delete:
        if (!QFile::remove(path))
            qFatal("cannot delete");
        gone = true;
        return QByteArray();
    case Change::RenameOver: {
        const QString other = path + QStringLiteral(".saved");
        if (!writeBytes(other, "saved by an editor\n") || !testsystem::renameOver(other, path))
            qFatal("cannot rename over");
        return "saved by an editor\n";
    }
    }
    return QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Hook)
Q_DECLARE_METATYPE(Change)

class ReplaceConcurrencyTest : public QObject, private Scratch
{
    Q_OBJECT
private Q_SLOTS:
    void init() { makeFolder(); }
    void cleanup() { clearFolder(); }
    void changeByAnotherProgramIsKept_data();
    void changeByAnotherProgramIsKept();
    void twoRunsLoseNeitherChange_data();
    void twoRunsLoseNeitherChange();
    void fileHeldOpenForWritingKept_data();
    void fileHeldOpenForWritingKept();
    void changeWhereAttributesAreCached_data();
    void changeWhereAttributesAreCached();
    void folderRenamedDuringRun_data();
    void folderRenamedDuringRun();
};

// ---------------------------------------------------------------------------------------------
// Another program changes a target at a moment between its read and its rename: its change is
// kept, whatever it was, and the file is reported, not counted; bak/<name> keeps its earlier
// copy and no temporary file stays.

void ReplaceConcurrencyTest::changeByAnotherProgramIsKept_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<Change>("change");
    QTest::addColumn<Backup>("backup");
    const std::pair<Change, const char *> changes[] = {{Change::Append, "append"},
                                                       {Change::Truncate, "truncate"},
                                                       {Change::Delete, "delete"},
                                                       {Change::RenameOver, "rename over"}};
    for (Hook point : {Hook::FileRead, Hook::FilePending, Hook::BeforeRename})
        for (const auto &[change, changeName] : changes)
            for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied})
                QTest::addRow("%s, %s, %s", qPrintable(pointName(point)), changeName,
                              qPrintable(backupName(backup)))
                    << point << change << backup;
}

void ReplaceConcurrencyTest::changeByAnotherProgramIsKept()
{
    QFETCH(Hook, point);
    QFETCH(Change, change);
    QFETCH(Backup, backup);
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                               QStringLiteral("c.txt")};
    for (const QString &name : names) {
        QVERIFY(writeBytes(path(name), "old " + name.toLatin1() + " abc\r\n"));
        if (backup == Backup::Copied)
            QVERIFY(testsystem::hardLink(path(name), path(name + QStringLiteral(".link"))));
    }
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    QVERIFY(writeBytes(path("bak/b.txt"), "earlier copy of b\r\n"));

    bool acted = false;
    bool gone = false;
    QByteArray expected;
    setTestHook({.atMoment = [&](Hook at, const QString &name) {
        if (at == point && name == QStringLiteral("b.txt") && !acted) {
            acted = true;
            expected = applyChange(change, path(name), gone);
        }
    }});
    const RunResult result = runReplace({m_dir->path(), names, QStringLiteral("ABC"),
                                         QStringLiteral("xyz"), backup != Backup::Off});
    QVERIFY(acted);

    QCOMPARE(result.changedCount, 2);
    QVERIFY2(result.listed.size() == 1, qPrintable(describe(result.listed)));
    QCOMPARE(result.listed[0].name, QStringLiteral("b.txt"));
    QCOMPARE(result.listed[0].outcome.problem, Problem::ChangedDuringRun);
    if (gone)
        QVERIFY(!QFileInfo::exists(path("b.txt"))); // nothing deleted comes back
    else
        QCOMPARE(readBytes(path("b.txt")), expected);
    QCOMPARE(readBytes(path("bak/b.txt")), QByteArray("earlier copy of b\r\n"));
    for (const char *name : {"a.txt", "c.txt"}) {
        const QString file = QString::fromLatin1(name);
        QCOMPARE(readBytes(path(file)), "old " + QByteArray(name) + " xyz\r\n");
        if (backup != Backup::Off)
            QCOMPARE(readBytes(path("bak/" + file)), "old " + QByteArray(name) + " abc\r\n");
        else
            QVERIFY(!QFileInfo::exists(path("bak/" + file)));
    }
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
}

// ---------------------------------------------------------------------------------------------
// A second run over the same folder, started at a moment of the first one's way: every file
// holds both replacements, or the run whose replacement it lacks reported it.

void ReplaceConcurrencyTest::twoRunsLoseNeitherChange_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<Backup>("backup");
    for (Hook point : {Hook::FileRead, Hook::FilePending, Hook::BeforeRename, Hook::BackupInPlace})
        for (Backup backup : {Backup::Off, Backup::Linked}) {
            if (point == Hook::BackupInPlace && backup == Backup::Off)
                continue; // never reached
            QTest::addRow("%s, %s", qPrintable(pointName(point)), qPrintable(backupName(backup)))
                << point << backup;
        }
}

void ReplaceConcurrencyTest::twoRunsLoseNeitherChange()
{
    // A second run, in a process of its own, starts while this one is at the point on f2.txt
    // and goes through the same files: the runs lock each file from before its reading to after
    // its rename, so the second waits for what the first holds and then reads the first's new
    // file. Every file ends with both changes, each run counting it.
    QFETCH(Hook, point);
    QFETCH(Backup, backup);
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("f%1.txt").arg(i);
        QVERIFY(writeBytes(path(names.last()), "foo bar " + QByteArray::number(i) + "\r\n"));
    }
    const bool backUp = backup != Backup::Off;
    childrun::Background second;
    bool started = false;
    bool waited = false;
    setTestHook({.atMoment = [&](Hook at, const QString &name) {
        if (started || at != point || name != QStringLiteral("f2.txt"))
            return;
        started = second.start(
            {m_dir->path(), names, QStringLiteral("BAR"), QStringLiteral("two"), backUp});
        // The second run waits for a file this one holds (f2.txt, or one waiting for its
        // commit): this run goes on only then, so that the two meet.
        waited = started && second.waitUntilWaiting(20000);
    }});
    const RunResult first =
        runReplace({m_dir->path(), names, QStringLiteral("FOO"), QStringLiteral("one"), backUp});
    QVERIFY(started);
    const childrun::Run other = second.finish();
    QVERIFY2(other.finished, qPrintable(other.ending));
    QVERIFY(waited);
    QVERIFY2(first.listed.isEmpty(), qPrintable(childrun::describe(first.listed)));
    QVERIFY2(other.listed().isEmpty(), qPrintable(childrun::describe(other.listed())));
    QCOMPARE(first.changedCount, int(names.size()));
    QCOMPARE(other.changedCount(), int(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray number = QByteArray::number(i);
        const QByteArray content = readBytes(path(names[i]));
        QVERIFY2(content == "one two " + number + "\r\n", content.constData());
        if (backUp) {
            // What the file held before the run that replaced it last.
            const QByteArray saved = readBytes(path("bak/" + names[i]));
            QVERIFY2(saved == "one bar " + number + "\r\n" || saved == "foo two " + number + "\r\n",
                     saved.constData());
        }
    }
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
}

void ReplaceConcurrencyTest::fileHeldOpenForWritingKept_data()
{
    QTest::addColumn<Backup>("backup");
    QTest::newRow("no back-up") << Backup::Off;
    QTest::newRow("back-up linked") << Backup::Linked;
}

// A program holds the file open for writing (a log): the run does not put a new file at its
// name, where the program's next lines would go to the old one. Linux tells by a read lease,
// Windows by its share modes (it renames over no file held open so); either way the file is
// listed and what the program writes next is in it.
void ReplaceConcurrencyTest::fileHeldOpenForWritingKept()
{
    QFETCH(Backup, backup);
    QVERIFY(writeBytes(path("log.txt"), "first abc\n"));
    QFile writer(path("log.txt"));
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Append));
    const RunResult result =
        runReplace({m_dir->path(), {"log.txt"}, "abc", "x", backup != Backup::Off});
    QCOMPARE(result.changedCount, 0);
    QCOMPARE(result.listed.size(), 1);
    const FileOutcome &outcome = result.listed[0].outcome;
    if (testsystem::renamesOverOpenFiles)
        QCOMPARE(outcome.problem, Problem::OpenForWriting);
    else // the rename over it, or the link into bak, refused with the system's reason
        QVERIFY2(
            (outcome.problem == Problem::WriteFailed || outcome.problem == Problem::BackupFailed) &&
                outcome.systemError != 0,
            qPrintable(describe(result.listed)));
    QVERIFY(writer.write("second abc\n") > 0);
    writer.close();
    QCOMPARE(readBytes(path("log.txt")), QByteArray("first abc\nsecond abc\n"));
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
}

// Where the file system caches attributes (here a seam serves them as they were at the read),
// another program's change between the read and the rename is still caught: the content is
// read again and compared.
void ReplaceConcurrencyTest::changeWhereAttributesAreCached_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Change>("change");
    QTest::addColumn<Backup>("backup");
    const std::pair<Change, const char *> changes[] = {{Change::Overwrite, "same size in place"},
                                                       {Change::Append, "append"},
                                                       {Change::RenameOver, "rename over"}};
    // small.txt is read in one block, big.txt in several.
    for (const char *target : {"small.txt", "big.txt"})
        for (const auto &[change, changeName] : changes)
            for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied})
                QTest::addRow("%s, %s, %s", target, changeName, qPrintable(backupName(backup)))
                    << QString::fromLatin1(target) << change << backup;
}

void ReplaceConcurrencyTest::changeWhereAttributesAreCached()
{
    TESTSYSTEM_NEED(Facility::CachedAttributes);
    QFETCH(QString, target);
    QFETCH(Change, change);
    QFETCH(Backup, backup);
    const std::map<QString, QByteArray> files = {{"small.txt", "small abc\r\n"},
                                                 {"big.txt", textOfSize(9 * 1024 * 1024, 'b')}};
    QStringList names;
    for (const auto &[name, content] : files) {
        names << name;
        QVERIFY(writeBytes(path(name), content));
        if (backup == Backup::Copied)
            QVERIFY(testsystem::hardLink(path(name), path(name + QStringLiteral(".link"))));
    }
    bool gone = false;
    QByteArray expected;
    setTestHook({.atMoment =
                     [&](Hook at, const QString &name) {
                         if (at == Hook::BeforeRename && name == target)
                             expected = applyChange(change, path(name), gone);
                     },
                 .staleAttributes = true});
    const RunResult result =
        runReplace({m_dir->path(), names, "ABC", "xyz", backup != Backup::Off});
    QVERIFY(!expected.isEmpty());
    QCOMPARE(result.changedCount, 1);
    QVERIFY2(result.listed.size() == 1, qPrintable(describe(result.listed)));
    QCOMPARE(result.listed[0].name, target);
    QCOMPARE(result.listed[0].outcome.problem, Problem::ChangedDuringRun);
    for (const auto &[name, content] : files) {
        QVERIFY2(readBytes(path(name)) == (name == target ? expected : rewritten(content)),
                 qPrintable(name));
        if (backup != Backup::Off && name != target)
            QVERIFY(readBytes(path("bak/" + name)) == content);
    }
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
}

// The run's folder renamed while it works: the run goes on in the folder it opened, wherever
// that is now, and leaves nothing at the old name.
void ReplaceConcurrencyTest::folderRenamedDuringRun_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<bool>("backUp");
    for (Hook point : {Hook::FileRead, Hook::FilePending, Hook::BeforeRename})
        for (bool backUp : {false, true})
            QTest::addRow("%s, %s", qPrintable(pointName(point)), backUp ? "back-up" : "no back-up")
                << point << backUp;
}

void ReplaceConcurrencyTest::folderRenamedDuringRun()
{
#ifdef Q_OS_WIN
    QSKIP("Windows renames no folder with files open in it (wine does, but its handles keep the "
          "old path)");
#endif
    QFETCH(Hook, point);
    QFETCH(bool, backUp);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("run")));
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                               QStringLiteral("c.txt")};
    for (const QString &name : names)
        QVERIFY(writeBytes(path("run/" + name), name.toLatin1() + " abc\r\n"));
    bool moved = false;
    setTestHook({.atMoment = [&](Hook at, const QString &name) {
        if (at == point && name == QStringLiteral("b.txt") && !moved)
            moved = QDir(m_dir->path()).rename(QStringLiteral("run"), QStringLiteral("moved"));
    }});
    const RunResult result = runReplace({path("run"), names, "abc", "xyz", backUp});
    QVERIFY(moved);
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 3);
    QVERIFY(!QFileInfo::exists(path("run")));
    for (const QString &name : names) {
        QCOMPARE(readBytes(path("moved/" + name)), name.toLatin1() + " xyz\r\n");
        QCOMPARE(QFileInfo::exists(path("moved/bak/" + name)), backUp);
        if (backUp)
            QCOMPARE(readBytes(path("moved/bak/" + name)), name.toLatin1() + " abc\r\n");
    }
    QCOMPARE(temporaryFiles(path("moved")), QStringList());
    if (backUp)
        QCOMPARE(temporaryFiles(path("moved/bak")), QStringList());
}

QTEST_GUILESS_MAIN(ReplaceConcurrencyTest)
#include "tst_replaceconcurrency.moc"
