// The temporary files of runs: those a killed run left are swept by the next run there, and
// only those it can tell are its own; a live run's are kept, and so is a user's file that
// merely looks like one; a system without /proc takes the other way to all of it.
#include "core/files/testhooks.h"
#include "core/report/outcome.h"
#include "core/run/run.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "safetyfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
// For the cases built on bind mounts and mount namespaces, which only Linux has.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace zembrit;
using namespace safetyfixture;
using childrun::describe;
using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using testsystem::Facility;
using testsystem::inode;

namespace
{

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

Q_DECLARE_METATYPE(Temporary)

class ReplaceTemporariesTest : public QObject, private Scratch
{
    Q_OBJECT
private Q_SLOTS:
    void init() { makeFolder(); }
    void cleanup() { clearFolder(); }
    void runWithoutProc();
    void temporaryFilesSwept_data();
    void temporaryFilesSwept();
    void liveRunsTemporaryFilesKept();
};

// A system without /proc (a chroot): no nameless new file, the back-up linked by its name, a
// symbolic link's target found by its path, our mark read by the folder's path. A run in a
// child that has /proc covered does all a run does, and sweeps what a killed run left.
void ReplaceTemporariesTest::runWithoutProc()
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

// ---------------------------------------------------------------------------------------------
// Temporary files: those a killed run left are removed by the next run there, and only those
// it can tell are its own (marked, or of a run that is gone); a user's file that merely looks
// like one is kept, and so are a live run's.

void ReplaceTemporariesTest::temporaryFilesSwept_data()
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

void ReplaceTemporariesTest::temporaryFilesSwept()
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

void ReplaceTemporariesTest::liveRunsTemporaryFilesKept()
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

QTEST_GUILESS_MAIN(ReplaceTemporariesTest)
#include "tst_replacetemporaries.moc"
