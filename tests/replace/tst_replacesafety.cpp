// Nothing lost when others touch the folder: another program's change at each moment of a file's
// way from its read to its rename, a second run at the same time, faults (a full disk, a folder
// or file the user may not write), the attributes a file carries, hard and symbolic links, and
// the temporary files of runs, stale or live. On Windows the cases built on other users, small
// volumes, permission bits, extended attributes and symbolic links say so and skip.
#include "core/replace/outcome.h"
#include "core/replace/run.h"
#include "core/replace/testhooks.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <map>
#include <optional>

#ifndef Q_OS_WIN
// For the cases built on bind mounts and mount namespaces, which only Linux has.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}
} // namespace
#endif

using namespace zembrit;
using childrun::describe;
using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using testsystem::extendedAttributes;
using testsystem::Facility;
using testsystem::inode;
using testsystem::readableBy;
using testsystem::setfacl;
using Problem = FileOutcome::Problem;

namespace
{

// How a back-up is made: none, a hard link of the file read (its only name), or a copy (the
// target has a second name, so a link would change with it).
enum class Backup { Off, Linked, Copied };
// What another program does to the target.
enum class Change { Append, Truncate, Delete, RenameOver, Overwrite };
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

QString backupName(Backup backup)
{
    return backup == Backup::Off      ? QStringLiteral("no back-up")
           : backup == Backup::Linked ? QStringLiteral("back-up linked")
                                      : QStringLiteral("back-up copied");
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

// Lines of CR LF text, so that a rewrite keeps the size: "abc" becomes "xyz".
QByteArray textOfSize(qsizetype size, char tag)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i)
        text += "line " + QByteArray::number(i) + ' ' + tag + " abc\r\n";
    return text;
}

QByteArray rewritten(QByteArray text)
{
    return text.replace("abc", "xyz");
}

// A temporary file in a folder a run is about to start in.
enum class Temporary {
    MarkedDeadRun,       // ours, with our mark, of a run that is gone
    UnmarkedDeadRun,     // ours where there are no user attributes, of a run that is gone
    UnmarkedLinkDeadRun, // a linked back-up of a run that is gone: another name of a file
    UnmarkedLiveProcess, // our form, unmarked, naming a process that is alive
    MarkedOtherRun,      // our form, with a mark that names another run
    FolderDeadRun,       // our form, a run that is gone, but a folder
    LookAlike,           // a user's file, named as it is
};

// The process id of one that has ended: a run of it is gone.
qint64 goneProcess()
{
    static const qint64 pid = [] {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-help")});
        const qint64 id = process.processId();
        process.waitForFinished();
        return id;
    }();
    return pid;
}

// A temporary name of ours for base (".a.txt", "bak/.a.txt") of the kind's process.
QString ourName(const QString &base, Temporary kind)
{
    const qint64 pid =
        kind == Temporary::UnmarkedLiveProcess ? QCoreApplication::applicationPid() : goneProcess();
    return base + QStringLiteral(".zembrit-%1-00c0ffee12345678-Ab12cD").arg(pid);
}

// Whether the test's folders keep user attributes (where our temporary files carry a mark).
bool userAttributesHere()
{
    static const bool here = [] {
        QTemporaryDir dir;
        const QString probe = dir.filePath(QStringLiteral("probe"));
        return writeBytes(probe, "probe") &&
               testsystem::setExtendedAttribute(probe, "user.zembrit.probe", "1");
    }();
    return here;
}

// "<pid>-<run>" of a temporary name of ours: what our mark holds (Linux's user attributes).
QByteArray runTagIn(const QString &name)
{
    const QStringList parts =
        name.mid(name.lastIndexOf(QStringLiteral(".zembrit-")) + 9).split(u'-');
    return (parts[0] + u'-' + parts[1]).toLatin1();
}

} // namespace

Q_DECLARE_METATYPE(Hook)
Q_DECLARE_METATYPE(Backup)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(FileOutcome::Problem)
Q_DECLARE_METATYPE(Temporary)

class ReplaceSafetyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void changeByAnotherProgramIsKept_data();
    void changeByAnotherProgramIsKept();
    void twoRunsLoseNeitherChange_data();
    void twoRunsLoseNeitherChange();
    void failureLeavesTargetAndBackup_data();
    void failureLeavesTargetAndBackup();
    void fullDiskCommitsOneAtATime_data();
    void fullDiskCommitsOneAtATime();
    void attributesKept_data();
    void attributesKept();
    void accessNotWidened_data();
    void accessNotWidened();
    void copiedBackupKeepsOwner_data();
    void copiedBackupKeepsOwner();
    void changeWhereAttributesAreCached_data();
    void changeWhereAttributesAreCached();
    void fileHeldOpenForWritingKept_data();
    void fileHeldOpenForWritingKept();
    void linksAndBackups();
    void backupLeftLinkedToTargetIsReplaced();
    void backupCopiedWhereLinkRefused();
    void runWithoutProc();
    void folderRenamedDuringRun_data();
    void folderRenamedDuringRun();
    void temporaryFilesSwept_data();
    void temporaryFilesSwept();
    void liveRunsTemporaryFilesKept();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A tmpfs of size bytes at path (made if need be), removed again by cleanup; false when the
    // system refuses, with reason set.
    bool mountSmallVolume(const QString &path, qint64 size, QString &reason);
    // Fills the file system of folder with a file named filler until room bytes are left.
    void fillLeaving(const QString &folder, qint64 room);

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_mounts;
};

void ReplaceSafetyTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ReplaceSafetyTest::cleanup()
{
    setTestHook({});
    for (const QString &mount : std::as_const(m_mounts))
        testsystem::unmount(mount);
    m_mounts.clear();
    m_dir.reset();
}

bool ReplaceSafetyTest::mountSmallVolume(const QString &path, qint64 size, QString &reason)
{
    if (!testsystem::mountSmallVolume(path, size, reason))
        return false;
    m_mounts.append(path);
    return true;
}

void ReplaceSafetyTest::fillLeaving(const QString &folder, qint64 room)
{
    const qint64 free = QStorageInfo(folder).bytesAvailable();
    QVERIFY2(free > room, "the volume is too small for the row");
    QVERIFY(writeBytes(folder + QStringLiteral("/filler"), QByteArray(free - room, '\0')));
    const qint64 left = QStorageInfo(folder).bytesAvailable();
    QVERIFY2(left >= room - 8192 && left <= room + 8192, qPrintable(QString::number(left)));
}

// ---------------------------------------------------------------------------------------------
// Another program changes a target at a moment between its read and its rename: its change is
// kept, whatever it was, and the file is reported, not counted; bak/<name> keeps its earlier
// copy and no temporary file stays.

void ReplaceSafetyTest::changeByAnotherProgramIsKept_data()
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

void ReplaceSafetyTest::changeByAnotherProgramIsKept()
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

void ReplaceSafetyTest::twoRunsLoseNeitherChange_data()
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

void ReplaceSafetyTest::twoRunsLoseNeitherChange()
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

void ReplaceSafetyTest::fileHeldOpenForWritingKept_data()
{
    QTest::addColumn<Backup>("backup");
    QTest::newRow("no back-up") << Backup::Off;
    QTest::newRow("back-up linked") << Backup::Linked;
}

// A program holds the file open for writing (a log): the run does not put a new file at its
// name, where the program's next lines would go to the old one. Linux tells by a read lease,
// Windows by its share modes (it renames over no file held open so); either way the file is
// listed and what the program writes next is in it.
void ReplaceSafetyTest::fileHeldOpenForWritingKept()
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

// ---------------------------------------------------------------------------------------------
// Faults: whatever fails, the target and bak/<name> hold byte for byte what they held before,
// nothing else in the folder changes, and no temporary file stays.

void ReplaceSafetyTest::failureLeavesTargetAndBackup_data()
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
        QTest::addRow("bak not writable, %s", how.constData())
            << Fault::BakNotWritable << backup << Problem::BackupFailed << EACCES;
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

void ReplaceSafetyTest::failureLeavesTargetAndBackup()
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
void ReplaceSafetyTest::fullDiskCommitsOneAtATime_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::newRow("no back-up") << false;
    QTest::newRow("back-up over earlier copies") << true;
}

void ReplaceSafetyTest::fullDiskCommitsOneAtATime()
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

// ---------------------------------------------------------------------------------------------
// Attributes: owner and group, every permission bit (set-user and set-group too), an ACL and a
// user attribute stay with the rewritten file.

void ReplaceSafetyTest::attributesKept_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::newRow("no back-up") << false;
    QTest::newRow("back-up") << true;
}

void ReplaceSafetyTest::attributesKept()
{
    TESTSYSTEM_NEED(Facility::PermissionBits);
    TESTSYSTEM_NEED(Facility::Acls);
    QFETCH(bool, backUp);
    const QString file = path("a.txt");
    QVERIFY(writeBytes(file, "abc\r\n"));
    QVERIFY(testsystem::setOwner(file, testsystem::nobody, testsystem::nobody));
    QVERIFY(testsystem::setMode(file, 06750));
    QVERIFY2(
        testsystem::setfacl({QStringLiteral("-m"), QStringLiteral("u:daemon:rw,g:adm:r"), file}),
        "setfacl failed (Debian package acl, installed by scripts/setup.sh)");
    QVERIFY(testsystem::setExtendedAttribute(file, "user.zembrit.note", "kept"));
    const testsystem::Status before = testsystem::status(file);
    QVERIFY(before.ok);
    QVERIFY((before.mode & 06000) == 06000); // the ACL left the set-id bits
    const auto attributes = extendedAttributes(file);
    QVERIFY(attributes.count("system.posix_acl_access") == 1);
    QVERIFY(attributes.count("user.zembrit.note") == 1);

    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", backUp});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(file), QByteArray("x\r\n"));
    const testsystem::Status after = testsystem::status(file);
    QVERIFY(after.ok);
    QVERIFY(after.inode != before.inode); // a new file, not the old one written over
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
    QVERIFY(extendedAttributes(file) == attributes);
}

// Access never widens: the new file (and a copied back-up) has exactly the old file's ACL,
// whatever default ACL its folder hands new files, and a user the file refused is still
// refused, tried in a child dropped to that user.

void ReplaceSafetyTest::accessNotWidened_data()
{
    QTest::addColumn<bool>("defaultAcl");
    QTest::addColumn<bool>("ownAcl");
    QTest::addColumn<Backup>("backup");
    for (bool defaultAcl : {true, false})
        for (bool ownAcl : {false, true})
            for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied})
                QTest::addRow("%s, %s, %s",
                              defaultAcl ? "folder with a default ACL" : "no default ACL",
                              ownAcl ? "file with its own ACL" : "file without an ACL",
                              qPrintable(backupName(backup)))
                    << defaultAcl << ownAcl << backup;
}

void ReplaceSafetyTest::accessNotWidened()
{
    TESTSYSTEM_NEED(Facility::Acls);
    TESTSYSTEM_NEED(Facility::OtherUsers);
    QFETCH(bool, defaultAcl);
    QFETCH(bool, ownAcl);
    QFETCH(Backup, backup);
    constexpr uint other = 4321;
    const QString work = path("work");
    QVERIFY(QDir().mkpath(work + "/bak"));
    QVERIFY(testsystem::setMode(m_dir->path(), 0755));
    const QString file = work + "/secret.txt";
    QVERIFY(writeBytes(file, "secret abc\r\n"));
    QVERIFY(testsystem::setMode(file, 0640));
    if (ownAcl)
        QVERIFY(setfacl({QStringLiteral("-m"), QStringLiteral("u:daemon:r,g:adm:r"), file}));
    if (defaultAcl)
        for (const QString &folder : {work, work + "/bak"})
            QVERIFY(setfacl({QStringLiteral("-d"), QStringLiteral("-m"),
                             QStringLiteral("u:%1:rwx").arg(other), folder}));
    if (backup == Backup::Copied)
        QVERIFY(testsystem::hardLink(file, work + "/secret.other"));
    const auto attributes = extendedAttributes(file);
    QCOMPARE(attributes.count("system.posix_acl_access"), size_t(ownAcl ? 1 : 0));
    QVERIFY(!readableBy(other, file));

    const RunResult result = runReplace({work, {"secret.txt"}, "abc", "x", backup != Backup::Off});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(file), QByteArray("secret x\r\n"));
    QStringList checked{file};
    if (backup != Backup::Off)
        checked << work + "/bak/secret.txt";
    for (const QString &now : checked) {
        const testsystem::Status st = testsystem::status(now);
        QVERIFY(st.ok);
        QCOMPARE(st.mode, 0640u);
        QVERIFY2(extendedAttributes(now) == attributes, qPrintable(now));
        QVERIFY2(!readableBy(other, now), qPrintable(now));
    }
}

// A copied back-up (the file has a second name, or bak is on another file system) has the
// file's owner, group and mode, as a linked one has by being the file.
void ReplaceSafetyTest::copiedBackupKeepsOwner_data()
{
    QTest::addColumn<bool>("otherVolume");
    QTest::newRow("second hard link") << false;
    QTest::newRow("bak on another file system") << true;
}

void ReplaceSafetyTest::copiedBackupKeepsOwner()
{
    TESTSYSTEM_NEED(Facility::PermissionBits);
    QFETCH(bool, otherVolume);
    const QString file = path("f.txt");
    QVERIFY(writeBytes(file, "f abc\r\n"));
    QVERIFY(testsystem::setOwner(file, 1234, 2345));
    QVERIFY(testsystem::setMode(file, 02640));
    if (otherVolume) {
        QString reason;
        if (!mountSmallVolume(path("volume"), 1024 * 1024, reason))
            QSKIP(qPrintable(reason));
        QVERIFY(QFile::link(path("volume"), path("bak")));
    } else {
        QVERIFY(testsystem::hardLink(file, path("f.other")));
    }
    const RunResult result = runReplace({m_dir->path(), {"f.txt"}, "abc", "x", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("bak/f.txt")), QByteArray("f abc\r\n"));
    const testsystem::Status st = testsystem::status(path("bak/f.txt"));
    QVERIFY(st.ok);
    QVERIFY(st.inode != inode(file));
    QCOMPARE(st.owner, 1234u);
    QCOMPARE(st.group, 2345u);
    QCOMPARE(st.mode, 02640u);
}

// Where the file system caches attributes (here a seam serves them as they were at the read),
// another program's change between the read and the rename is still caught: the content is
// read again and compared.
void ReplaceSafetyTest::changeWhereAttributesAreCached_data()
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

void ReplaceSafetyTest::changeWhereAttributesAreCached()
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

// With the back-up ticked: a file with one name is backed up by a link (the very file read,
// nearly free); one with two names by a copy, which a later write through the other name does
// not reach; a symbolic link stays a link, its target rewritten (not on Windows, where symbolic
// links are for administrators).
void ReplaceSafetyTest::linksAndBackups()
{
    const bool symbolicLink = testsystem::missing(Facility::SymbolicLinks).isEmpty();
    QVERIFY(writeBytes(path("one.txt"), "one abc\r\n"));
    QVERIFY(writeBytes(path("two.txt"), "two abc\r\n"));
    QVERIFY(testsystem::hardLink(path("two.txt"), path("two.other")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    QStringList names{"one.txt", "two.txt"};
    if (symbolicLink) {
        QVERIFY(writeBytes(path("real/target.txt"), "linked abc\r\n"));
        QVERIFY(QFile::link(QStringLiteral("real/target.txt"), path("link.txt")));
        names << QStringLiteral("link.txt");
    }
    const quint64 oneInode = inode(path("one.txt"));

    const RunResult result = runReplace({m_dir->path(), names, "abc", "xyz", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, names.size());

    QCOMPARE(readBytes(path("one.txt")), QByteArray("one xyz\r\n"));
    QCOMPARE(inode(path("bak/one.txt")), oneInode);

    QCOMPARE(readBytes(path("two.txt")), QByteArray("two xyz\r\n"));
    QCOMPARE(readBytes(path("bak/two.txt")), QByteArray("two abc\r\n"));
    QVERIFY(inode(path("bak/two.txt")) != inode(path("two.other")));
    QVERIFY(writeBytes(path("two.other"), "written later\n"));
    QCOMPARE(readBytes(path("bak/two.txt")), QByteArray("two abc\r\n"));

    if (symbolicLink) {
        QVERIFY(QFileInfo(path("link.txt")).isSymLink());
        QCOMPARE(QFile::symLinkTarget(path("link.txt")),
                 QFileInfo(path("real/target.txt")).absoluteFilePath());
        QCOMPARE(readBytes(path("real/target.txt")), QByteArray("linked xyz\r\n"));
        QVERIFY(!QFileInfo(path("bak/link.txt")).isSymLink());
        QCOMPARE(readBytes(path("bak/link.txt")), QByteArray("linked abc\r\n"));
    }
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("real")), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
}

// A run killed between its back-up's rename and the target's leaves bak/<name> another name of
// the target. That is an earlier copy like any other: the next run replaces it, the target
// untouched by that, rather than refusing the file as its own back-up.
void ReplaceSafetyTest::backupLeftLinkedToTargetIsReplaced()
{
    QVERIFY(writeBytes(path("a.txt"), "abc\r\n"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    QVERIFY(testsystem::hardLink(path("a.txt"), path("bak/a.txt")));
    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("abc\r\n"));
    QVERIFY(inode(path("bak/a.txt")) != inode(path("a.txt")));
}

// bak on another mount of the same volume: the volumes agree, so a link is tried, and the
// system refuses it (EXDEV), as a file system that takes no links does. The back-up is then a
// copy, with the file's permissions, and the target is replaced all the same.
void ReplaceSafetyTest::backupCopiedWhereLinkRefused()
{
#ifdef Q_OS_WIN
    QSKIP("bind mounts are a Linux facility");
#else
    QVERIFY(writeBytes(path("a.txt"), "a abc\r\n"));
    QVERIFY(::chmod(encode(path("a.txt")).constData(), 0640) == 0);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    if (::mount(encode(path("elsewhere")).constData(), encode(path("bak")).constData(), nullptr,
                MS_BIND, nullptr) != 0)
        QFAIL(qPrintable(QStringLiteral("cannot bind-mount (needs root): %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    m_mounts.append(path("bak"));
    struct stat folder, bak;
    QVERIFY(::stat(encode(m_dir->path()).constData(), &folder) == 0);
    QVERIFY(::stat(encode(path("bak")).constData(), &bak) == 0);
    QCOMPARE(bak.st_dev, folder.st_dev); // so the run links first
    QVERIFY(::link(encode(path("a.txt")).constData(), encode(path("bak/probe")).constData()) != 0);
    QCOMPARE(errno, EXDEV);
    const quint64 read = inode(path("a.txt"));

    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "xyz", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("a xyz\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("a abc\r\n"));
    QCOMPARE(readBytes(path("elsewhere/a.txt")), QByteArray("a abc\r\n"));
    QVERIFY(inode(path("bak/a.txt")) != read); // a copy
    struct stat copy;
    QVERIFY(::stat(encode(path("bak/a.txt")).constData(), &copy) == 0);
    QCOMPARE(copy.st_mode & 07777, mode_t(0640));
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
#endif
}

// A system without /proc (a chroot): no nameless new file, the back-up linked by its name, a
// symbolic link's target found by its path, our mark read by the folder's path. A run in a
// child that has /proc covered does all a run does, and sweeps what a killed run left.
void ReplaceSafetyTest::runWithoutProc()
{
#ifdef Q_OS_WIN
    QSKIP("/proc is Linux's");
#else
    QVERIFY(writeBytes(path("a.txt"), "a abc\r\n"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    QVERIFY(writeBytes(path("real/target.txt"), "linked abc\r\n"));
    QVERIFY(QFile::link(path("real/target.txt"), path("link.txt")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    // What a killed run left: unmarked here (a linked back-up, another name of a file), marked
    // in bak.
    const QString unmarked =
        path(ourName(QStringLiteral(".a.txt"), Temporary::UnmarkedLinkDeadRun));
    const QString marked = path(ourName(QStringLiteral("bak/.a.txt"), Temporary::MarkedDeadRun));
    QVERIFY(writeBytes(path("real/other.txt"), "left"));
    QVERIFY(testsystem::hardLink(path("real/other.txt"), unmarked));
    QVERIFY(writeBytes(marked, "left"));
    const QByteArray tag = runTagIn(QFileInfo(marked).fileName());
    QVERIFY(::setxattr(encode(marked).constData(), "user.zembrit.temporary", tag.constData(),
                       size_t(tag.size()), 0) == 0);
    const quint64 read = inode(path("a.txt"));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setChildProcessModifier([] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0 ||
            ::access("/proc/self/fd", F_OK) == 0)
            ::_exit(98);
    });
    child.start(QStringLiteral(REPLACE_CHILD),
                {QStringLiteral("--backup"), m_dir->path(), QStringLiteral("abc"),
                 QStringLiteral("xyz"), QStringLiteral("a.txt"), QStringLiteral("link.txt")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != 98, "cannot cover /proc in a mount namespace (needs root)");
    QCOMPARE(child.exitCode(), 0);
    // Every file changed: each line "file <kind> ..." says kind 0, Changed.
    const QByteArray out = child.readAllStandardOutput();
    QCOMPARE(out.count("file\t0\t"), 2);

    QCOMPARE(readBytes(path("a.txt")), QByteArray("a xyz\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("a abc\r\n"));
    QCOMPARE(inode(path("bak/a.txt")), read); // linked, by its name
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    QCOMPARE(readBytes(path("real/target.txt")), QByteArray("linked xyz\r\n"));
    QCOMPARE(readBytes(path("bak/link.txt")), QByteArray("linked abc\r\n"));
    QVERIFY(!QFileInfo::exists(unmarked));
    QVERIFY(!QFileInfo::exists(marked));
    for (const char *folder : {"", "real", "bak"})
        QCOMPARE(temporaryFiles(path(folder)), QStringList());
#endif
}

// The run's folder renamed while it works: the run goes on in the folder it opened, wherever
// that is now, and leaves nothing at the old name.
void ReplaceSafetyTest::folderRenamedDuringRun_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<bool>("backUp");
    for (Hook point : {Hook::FileRead, Hook::FilePending, Hook::BeforeRename})
        for (bool backUp : {false, true})
            QTest::addRow("%s, %s", qPrintable(pointName(point)), backUp ? "back-up" : "no back-up")
                << point << backUp;
}

void ReplaceSafetyTest::folderRenamedDuringRun()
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

// ---------------------------------------------------------------------------------------------
// Temporary files: those a killed run left are removed by the next run there, and only those
// it can tell are its own (marked, or of a run that is gone); a user's file that merely looks
// like one is kept, and so are a live run's.

void ReplaceSafetyTest::temporaryFilesSwept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Temporary>("kind");
    QTest::addColumn<bool>("removed");
    for (const char *folder : {"", "bak/"}) {
        const QString in = QString::fromLatin1(folder);
        QTest::addRow("%sours, marked, its run gone", folder)
            << in + ".a.txt" << Temporary::MarkedDeadRun << true;
        // Where files can carry the mark, an unmarked one is not ours, whatever its name;
        // unless it is another name of a file, which goes without losing a byte.
        QTest::addRow("%sour form, unmarked, its run gone", folder)
            << in + ".a.txt" << Temporary::UnmarkedDeadRun << !userAttributesHere();
        QTest::addRow("%sours, unmarked, a second name of a file, its run gone", folder)
            << in + ".a.txt" << Temporary::UnmarkedLinkDeadRun << true;
        QTest::addRow("%sour form, unmarked, its process alive", folder)
            << in + ".a.txt" << Temporary::UnmarkedLiveProcess << false;
        QTest::addRow("%sour form, marked for another run", folder)
            << in + ".a.txt" << Temporary::MarkedOtherRun << false;
        QTest::addRow("%sour form, a folder", folder)
            << in + ".a.txt" << Temporary::FolderDeadRun << false;
    }
    // A user's files that look like ours, a week old.
    for (const char *name :
         {".notes.zembrit-abc123", "bak/.a.txt.zembrit-Q1w2E3", ".a.txt.zembrit-Ab12cD",
          "a.txt.zembrit-1-0123456789abcdef-Ab12cD", ".a.txt.zembrit-1-0123456789ABCDEF-Ab12cD",
          ".a.txt.zembrit-1-0123456789abcdef-Ab12cDE", ".zembrit-Ab12cD"})
        QTest::addRow("look-alike %s", name)
            << QString::fromLatin1(name) << Temporary::LookAlike << false;
}

void ReplaceSafetyTest::temporaryFilesSwept()
{
    QFETCH(QString, name);
    QFETCH(Temporary, kind);
    QFETCH(bool, removed);
    const bool marked = kind == Temporary::MarkedDeadRun || kind == Temporary::MarkedOtherRun;
    if (marked)
        TESTSYSTEM_NEED(Facility::UserAttributes);
    QVERIFY(writeBytes(path("a.txt"), "abc\r\n"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    const QString file = kind == Temporary::LookAlike ? path(name) : path(ourName(name, kind));
    QByteArray content = "not to lose";
    if (kind == Temporary::FolderDeadRun) {
        QVERIFY(QDir().mkdir(file));
    } else if (kind == Temporary::UnmarkedLinkDeadRun) {
        QVERIFY(writeBytes(path("other.txt"), content));
        if (!testsystem::hardLink(path("other.txt"), file))
            QSKIP("the file system takes no hard links");
    } else {
        QVERIFY(writeBytes(file, content));
    }
    if (marked) {
        const QByteArray tag = kind == Temporary::MarkedDeadRun
                                   ? runTagIn(QFileInfo(file).fileName())
                                   : QByteArray("1-00000000000000ff");
        if (!testsystem::setExtendedAttribute(file, "user.zembrit.temporary", tag))
            QSKIP("the file system has no user attributes");
    }
    if (kind != Temporary::FolderDeadRun) {
        QFile aged(file);
        QVERIFY(aged.open(QIODevice::ReadWrite));
        QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addDays(-7),
                                 QFileDevice::FileModificationTime));
    }

    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", true});
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
    if (removed) {
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        if (kind == Temporary::UnmarkedLinkDeadRun)
            QCOMPARE(readBytes(path("other.txt")), content);
    } else if (kind == Temporary::FolderDeadRun) {
        QVERIFY(QFileInfo(file).isDir());
    } else {
        QCOMPARE(readBytes(file), content);
    }
}

void ReplaceSafetyTest::liveRunsTemporaryFilesKept()
{
    QVERIFY(writeBytes(path("a.txt"), "abc\r\n"));
    QVERIFY(writeBytes(path("b.txt"), "abc\r\n"));
    // One that a killed run left: any run that finds the folder held keeps it, as it may as
    // well be the live run's.
    // (another name of a file, as a linked back-up is, so that it is known as ours unmarked).
    const QString planted = ourName(QStringLiteral(".planted"), Temporary::UnmarkedLinkDeadRun);
    QVERIFY(writeBytes(path("kept.txt"), "whose?"));
    QStringList live;
    QStringList after;
    RunResult second;
    bool started = false;
    setTestHook({.atMoment = [&](Hook point, const QString &name) {
        if (started || point != Hook::BeforeRename || name != QStringLiteral("a.txt"))
            return;
        started = true;
        // The new content and the back-up wait under temporary names.
        QVERIFY(testsystem::hardLink(path("kept.txt"), path(planted)));
        for (const QString &file : temporaryFiles(m_dir->path()))
            live << file;
        for (const QString &file : temporaryFiles(path("bak")))
            live << "bak/" + file;
        second = runReplace({m_dir->path(), {"b.txt"}, "abc", "x", true});
        for (const QString &file : temporaryFiles(m_dir->path()))
            after << file;
        for (const QString &file : temporaryFiles(path("bak")))
            after << "bak/" + file;
    }});
    const RunResult first = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", true});
    QVERIFY(started);
    QCOMPARE(live.size(), 3); // a.txt's new content, its back-up, the planted one
    QCOMPARE(after, live);
    QCOMPARE(second.changedCount, 1);
    QVERIFY2(first.listed.isEmpty(), qPrintable(describe(first.listed)));
    QCOMPARE(first.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("abc\r\n"));
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList{planted});
    QCOMPARE(temporaryFiles(path("bak")), QStringList());

    // With no run left in the folder, the next one removes it.
    setTestHook({});
    runReplace({m_dir->path(), {"b.txt"}, "abc", "x", true});
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
}

QTEST_GUILESS_MAIN(ReplaceSafetyTest)
#include "tst_replacesafety.moc"
