// Faults: a full disk, a folder or file the user may not write, a target that vanishes, a bak
// that would be the file itself. Whatever fails, the target and bak/<name> hold what they held
// before, nothing else in the folder changes and no temporary file stays; short of space, the
// files that fit are still replaced. On Windows the cases built on other users, small volumes
// and symbolic links say so and skip.
#include "core/files/testhooks.h"
#include "core/report/outcome.h"
#include "core/run/run.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "safetyfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <optional>

using namespace zembrit;
using namespace safetyfixture;
using childrun::describe;
using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using testsystem::Facility;
using testsystem::inode;
using Problem = FileOutcome::Problem;

namespace
{

enum class Fault {
    BakNameIsFolder,    // bak/<name> is a folder
    BakNotWritable,     // bak is root's, the run nobody's
    BakOnFullVolume,    // bak leads to another, full, file system: the back-up is a copy there
    CopyOnFullVolume,   // all on one full file system, the back-up a copy
    WriteOnFullVolume,  // the new content does not fit
    ReadOnly,           // mode 0444, the run root's
    ReadOnlyOwn,        // nobody's own file, mode 0444, the run nobody's
    NotWritableForUser, // root's file, mode 0644, the run nobody's
    OwnerNotKept,       // root's file that nobody's group may write: the new file cannot be root's
    TargetVanishes,     // deleted right after the read
    BakIsTheFolder,     // bak is a link to .
    BakNameLinksTarget, // bak/<name> is a link to the target
};

// What the system must give for a fault to be made.
std::optional<Facility> facilityFor(Fault fault)
{
    switch (fault) {
    case Fault::BakNameIsFolder:
    case Fault::ReadOnly:
    case Fault::TargetVanishes:
        return std::nullopt;
    case Fault::BakNotWritable:
    case Fault::ReadOnlyOwn:
    case Fault::NotWritableForUser:
    case Fault::OwnerNotKept:
        return Facility::OtherUsers;
    case Fault::BakOnFullVolume:
    case Fault::CopyOnFullVolume:
    case Fault::WriteOnFullVolume:
        return Facility::SmallVolumes;
    case Fault::BakIsTheFolder:
    case Fault::BakNameLinksTarget:
        return Facility::SymbolicLinks;
    }
    return std::nullopt;
}

// Every entry under root, links not followed: kind, and for a file its inode, mode, owner and
// a digest of its bytes. Two equal snapshots mean nothing was added, removed, replaced or
// changed.
void walk(const QString &root, const QString &relative, QStringList &out)
{
    const QString folder = relative.isEmpty() ? root : root + u'/' + relative;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &inFolder : entries) {
        const QString name = relative.isEmpty() ? inFolder : relative + u'/' + inFolder;
        const QString path = root + u'/' + name;
        const testsystem::Entry entry = testsystem::entry(path);
        switch (entry.kind) {
        case testsystem::Entry::Missing:
            out << name + QStringLiteral(" <vanished>");
            break;
        case testsystem::Entry::Folder:
            out << name + u'/';
            walk(root, name, out);
            break;
        case testsystem::Entry::SymbolicLink:
            out << name + QStringLiteral(" -> ") + QFile::symLinkTarget(path);
            break;
        case testsystem::Entry::File:
            out << QStringLiteral("%1 %2 %3")
                       .arg(name, entry.attributes,
                            QString::fromLatin1(
                                QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1)
                                    .toHex()));
            break;
        }
    }
}

QStringList snapshot(const QString &root)
{
    QStringList out;
    walk(root, QString(), out);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(FileOutcome::Problem)

class ReplaceFaultsTest : public QObject, private Scratch
{
    Q_OBJECT
private Q_SLOTS:
    void init() { makeFolder(); }
    void cleanup() { clearFolder(); }
    void failureLeavesTargetAndBackup_data();
    void failureLeavesTargetAndBackup();
    void fullDiskCommitsOneAtATime_data();
    void fullDiskCommitsOneAtATime();

private:
    // Fills the file system of folder with a file named filler until room bytes are left.
    void fillLeaving(const QString &folder, qint64 room);
};

void ReplaceFaultsTest::fillLeaving(const QString &folder, qint64 room)
{
    const qint64 free = QStorageInfo(folder).bytesAvailable();
    QVERIFY2(free > room, "the volume is too small for the row");
    QVERIFY(writeBytes(folder + QStringLiteral("/filler"), QByteArray(free - room, '\0')));
    const qint64 left = QStorageInfo(folder).bytesAvailable();
    QVERIFY2(left >= room - 8192 && left <= room + 8192, qPrintable(QString::number(left)));
}

// ---------------------------------------------------------------------------------------------
// Faults: whatever fails, the target and bak/<name> hold byte for byte what they held before,
// nothing else in the folder changes, and no temporary file stays.

void ReplaceFaultsTest::failureLeavesTargetAndBackup_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Backup>("backup");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<int>("error");
    const Backup linkedOrCopied[] = {Backup::Linked, Backup::Copied};
    const Backup all[] = {Backup::Off, Backup::Linked, Backup::Copied};
    for (Backup backup : linkedOrCopied) {
        const QByteArray how = backupName(backup).toLatin1();
        QTest::addRow("bak/<name> is a folder, %s", how.constData())
            << Fault::BakNameIsFolder << backup << Problem::BackupFailed
            << testsystem::renameOverFolderError;
        // A linked back-up goes into bak at the rename, after the record, which fails first.
        QTest::addRow("bak not writable, %s", how.constData())
            << Fault::BakNotWritable << backup
            << (backup == Backup::Linked ? Problem::RecordFailed : Problem::BackupFailed) << EACCES;
        QTest::addRow("bak is a link to the folder, %s", how.constData())
            << Fault::BakIsTheFolder << backup << Problem::BackupIsTarget << 0;
        QTest::addRow("bak/<name> is a link to the target, %s", how.constData())
            << Fault::BakNameLinksTarget << backup << Problem::BackupIsTarget << 0;
    }
    QTest::newRow("bak on a full volume, copied across")
        << Fault::BakOnFullVolume << Backup::Linked << Problem::BackupFailed << ENOSPC;
    QTest::newRow("back-up copy on a full volume")
        << Fault::CopyOnFullVolume << Backup::Copied << Problem::BackupFailed << ENOSPC;
    for (Backup backup : {Backup::Off, Backup::Linked})
        QTest::addRow("full volume while writing, %s", qPrintable(backupName(backup)))
            << Fault::WriteOnFullVolume << backup << Problem::WriteFailed << ENOSPC;
    for (Backup backup : all) {
        const QByteArray how = backupName(backup).toLatin1();
        QTest::addRow("%s, %s", testsystem::readOnlyName, how.constData())
            << Fault::ReadOnly << backup << Problem::ReadOnly << 0;
        QTest::addRow("mode 0444, own file, as nobody, %s", how.constData())
            << Fault::ReadOnlyOwn << backup << Problem::ReadOnly << 0;
        QTest::addRow("root's 0644 file as nobody, %s", how.constData())
            << Fault::NotWritableForUser << backup << Problem::ReadOnly << EACCES;
        QTest::addRow("owner not kept, as nobody, %s", how.constData())
            << Fault::OwnerNotKept << backup << Problem::OwnerNotKept << EPERM;
        QTest::addRow("target vanishes after the read, %s", how.constData())
            << Fault::TargetVanishes << backup << Problem::ChangedDuringRun << 0;
    }
}

void ReplaceFaultsTest::failureLeavesTargetAndBackup()
{
    QFETCH(Fault, fault);
    QFETCH(Backup, backup);
    QFETCH(Problem, problem);
    QFETCH(int, error);

    const std::optional<Facility> needed = facilityFor(fault);
    if (needed)
        TESTSYSTEM_NEED(*needed);
    const bool asNobody = needed == Facility::OtherUsers;
    const QString work = path("work");
    const QString target = work + QStringLiteral("/t.txt");
    const QString bak = work + QStringLiteral("/bak");
    const QString volume = path("volume"); // for bak on another file system
    const bool onVolume = fault == Fault::CopyOnFullVolume || fault == Fault::WriteOnFullVolume;
    constexpr qint64 targetSize = 128 * 1024;
    if (onVolume || fault == Fault::BakOnFullVolume) {
        QString reason;
        if (!mountSmallVolume(onVolume ? work : volume, 1024 * 1024, reason))
            QSKIP(qPrintable(reason));
    }
    QVERIFY(QDir().mkpath(work));
    const QByteArray before =
        textOfSize(onVolume || fault == Fault::BakOnFullVolume ? targetSize : 100, 't');
    QVERIFY(writeBytes(target, before));
    if (backup == Backup::Copied)
        QVERIFY(testsystem::hardLink(target, work + "/t.other"));

    // bak, with an earlier copy of t.txt where the row leaves room for one.
    const QByteArray earlier = "earlier copy of t\r\n";
    switch (fault) {
    case Fault::BakIsTheFolder:
        QVERIFY(QFile::link(QStringLiteral("."), bak));
        break;
    case Fault::BakOnFullVolume:
        QVERIFY(QFile::link(volume, bak));
        QVERIFY(writeBytes(volume + "/t.txt", earlier));
        break;
    default:
        QVERIFY(QDir().mkdir(bak));
        if (fault == Fault::BakNameIsFolder) {
            QVERIFY(QDir().mkdir(bak + "/t.txt"));
            QVERIFY(writeBytes(bak + "/t.txt/inside", "kept\n"));
        } else if (fault == Fault::BakNameLinksTarget) {
            QVERIFY(QFile::link(QStringLiteral("../t.txt"), bak + "/t.txt"));
        } else {
            QVERIFY(writeBytes(bak + "/t.txt", earlier));
        }
    }

    // Who may do what.
    using testsystem::nobody;
    using testsystem::setMode;
    using testsystem::setOwner;
    switch (fault) {
    case Fault::ReadOnly:
        QVERIFY(testsystem::makeReadOnly(target));
        break;
    case Fault::BakNotWritable:
        QVERIFY(setOwner(target, nobody, nobody));
        QVERIFY(setMode(bak, 0755));
        break;
    case Fault::ReadOnlyOwn:
        QVERIFY(setOwner(target, nobody, nobody));
        QVERIFY(setMode(target, 0444));
        break;
    case Fault::NotWritableForUser:
        QVERIFY(setMode(target, 0644));
        break;
    case Fault::OwnerNotKept:
        QVERIFY(setOwner(target, 0, nobody));
        QVERIFY(setMode(target, 0664));
        break;
    case Fault::TargetVanishes:
        setTestHook({.atMoment = [&](Hook point, const QString &name) {
            if (point == Hook::FileRead && name == QStringLiteral("t.txt"))
                QVERIFY(QFile::remove(target));
        }});
        break;
    default:
        break;
    }
    if (asNobody) {
        QVERIFY(setMode(m_dir->path(), 0755));
        QVERIFY(setMode(work, 0777));
        if (fault != Fault::BakNotWritable)
            QVERIFY(setMode(bak, 0777));
    }
    if (onVolume)
        fillLeaving(work, targetSize / 2);
    if (fault == Fault::BakOnFullVolume)
        fillLeaving(volume, targetSize / 2);

    QStringList expectedWork = snapshot(work);
    const QStringList expectedVolume = snapshot(volume);
    if (fault == Fault::TargetVanishes)
        expectedWork = expectedWork.filter(QRegularExpression(QStringLiteral("^(?!t\\.txt )")));

    const RunRequest request{work,
                             {QStringLiteral("t.txt")},
                             QStringLiteral("abc"),
                             QStringLiteral("xyz"),
                             backup != Backup::Off};
    int changedCount = 0;
    QList<ListedFile> problems;
    if (asNobody) {
        // The run itself in a child dropped to nobody.
        childrun::Options dropped;
        dropped.asUser = QStringLiteral("nobody");
        const childrun::Run result = childrun::run(request, dropped);
        QVERIFY2(result.finished, "the run as nobody did not end");
        changedCount = result.changedCount();
        problems = result.listed();
    } else {
        const RunResult result = runReplace(request);
        changedCount = result.changedCount;
        problems = result.listed;
    }

    QCOMPARE(changedCount, 0);
    QVERIFY2(problems.size() == 1, qPrintable(describe(problems)));
    QCOMPARE(problems[0].outcome.problem, problem);
    QCOMPARE(problems[0].outcome.systemError, error);
    // The system's words come with its code: the window shows them and looks nothing up.
    QCOMPARE(problems[0].outcome.systemReason.isEmpty(), error == 0);
    if (error == ENOSPC)
        QCOMPARE(problems[0].outcome.systemReason, QStringLiteral("No space left on device"));
    if (fault == Fault::TargetVanishes)
        QVERIFY(!QFileInfo::exists(target));
    else
        QVERIFY(readBytes(target) == before);
    if (fault != Fault::BakNameIsFolder && fault != Fault::BakNameLinksTarget &&
        fault != Fault::BakIsTheFolder)
        QCOMPARE(readBytes(bak + "/t.txt"), earlier);
    QCOMPARE(snapshot(work), expectedWork);
    QCOMPARE(snapshot(volume), expectedVolume);
    QCOMPARE(temporaryFiles(work), QStringList());
    QCOMPARE(temporaryFiles(bak), QStringList());
}

// Short of space, the files pending are committed first and the file is tried again alone: a
// file that fits alone is replaced even when the group would not fit.
void ReplaceFaultsTest::fullDiskCommitsOneAtATime_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::newRow("no back-up") << false;
    QTest::newRow("back-up over earlier copies") << true;
}

void ReplaceFaultsTest::fullDiskCommitsOneAtATime()
{
    TESTSYSTEM_NEED(Facility::SmallVolumes);
    QFETCH(bool, backUp);
    const QString work = path("work");
    QString reason;
    if (!mountSmallVolume(work, 1024 * 1024, reason))
        QSKIP(qPrintable(reason));
    constexpr qint64 size = 128 * 1024;
    const QByteArray a = textOfSize(size, 'a');
    const QByteArray b = textOfSize(size, 'b');
    QVERIFY(writeBytes(work + "/a.txt", a));
    QVERIFY(writeBytes(work + "/b.txt", b));
    if (backUp) {
        // Their space comes free when the back-ups replace them.
        QVERIFY(QDir().mkdir(work + "/bak"));
        QVERIFY(writeBytes(work + "/bak/a.txt", textOfSize(size, 'A')));
        QVERIFY(writeBytes(work + "/bak/b.txt", textOfSize(size, 'B')));
    }
    // Room for one new file and a half: the second new file fits only once the first is in
    // place and what it replaced is freed.
    fillLeaving(work, size + size / 2);

    const RunResult result = runReplace(
        {work, {"a.txt", "b.txt"}, QStringLiteral("abc"), QStringLiteral("xyz"), backUp});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 2);
    QVERIFY(readBytes(work + "/a.txt") == rewritten(a));
    QVERIFY(readBytes(work + "/b.txt") == rewritten(b));
    if (backUp) {
        QVERIFY(readBytes(work + "/bak/a.txt") == a);
        QVERIFY(readBytes(work + "/bak/b.txt") == b);
    }
    QCOMPARE(temporaryFiles(work), QStringList());
}

QTEST_GUILESS_MAIN(ReplaceFaultsTest)
#include "tst_replacefaults.moc"
