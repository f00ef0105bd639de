// The drive, directory and file lists: their paths, their contents, and the events they raise
// before a setter returns.
#include "common/testfiles.h"
#include "core/platform/systemname.h"
#include "core/platform/volumes.h"
#include "gui/controls/dirlistbox.h"
#include "gui/controls/drivelistbox.h"
#include "gui/controls/filelistbox.h"
#include "gui/controls/twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zembrit;

class ListControlsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void twipsConversion_data();
    void twipsConversion();
    void driveListRaisesChangeOnlyOnChange();
    void driveListShowsVolumesAndStartDrive();
    void dirListShowsChainAndSubfolders();
    void dirListGoesToTheDrivesCurrentDirectory();
    void dirListRefusesUnusableDrivesAndFolders();
    void fileListFollowsItsPath();
    void namesThatAreNoTextShowTheirStandIn();
    void startAndRememberedFoldersByTheirBytes();

private:
    QTemporaryDir m_dir;
    QString m_driveA, m_driveB, m_driveC;
    QString m_savedCwd;
};

void ListControlsTest::init()
{
    m_savedCwd = QDir::currentPath();
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("A/work/sub1"));
    root.mkpath(QStringLiteral("A/work/Sub0"));
    root.mkpath(QStringLiteral("A/work/.hidden"));
    root.mkpath(QStringLiteral("B/docs"));
    root.mkpath(QStringLiteral("C"));
    // Paths in the system's own form (backslashes on Windows), as the controls show them.
    m_driveA = testfiles::native(root.filePath(QStringLiteral("A")));
    m_driveB = testfiles::native(root.filePath(QStringLiteral("B")));
    m_driveC = testfiles::native(root.filePath(QStringLiteral("C")));
    setVolumeSource([this] {
        return QList<Volume>{{m_driveA, true}, {m_driveB, true}, {m_driveC, false}};
    });
    forgetDirectories();
    QDir::setCurrent(root.filePath(QStringLiteral("A/work")));
}

void ListControlsTest::cleanup()
{
    QDir::setCurrent(m_savedCwd);
    setVolumeSource({});
    forgetDirectories();
}

void ListControlsTest::twipsConversion_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("main window width at 96 dpi") << 8175 << 96 << 545;
    QTest::newRow("main window height at 96 dpi") << 5640 << 96 << 376;
    QTest::newRow("one inch at 120 dpi") << 1440 << 120 << 120;
    QTest::newRow("rounds to nearest") << 8 << 96 << 1;
    QTest::newRow("zero") << 0 << 96 << 0;
}

void ListControlsTest::twipsConversion()
{
    QFETCH(int, twips);
    QFETCH(int, dpi);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips, dpi), pixels);
}

void ListControlsTest::driveListRaisesChangeOnlyOnChange()
{
    DriveListBox drives;
    QStringList seen;
    connect(&drives, &DriveListBox::changed, this, [&] { seen << drives.drive(); });
    drives.setDrive(m_driveA); // already shown
    QVERIFY(seen.isEmpty());
    drives.setDrive(m_driveB);
    QCOMPARE(seen, QStringList{m_driveB});             // ran before setDrive returned
    drives.setCurrentIndex(drives.findText(m_driveC)); // as a user's pick does
    QCOMPARE(seen, (QStringList{m_driveB, m_driveC}));
    // A drive that vanished from the source is still selectable, so that it can fail visibly.
    drives.setDrive(QStringLiteral("/gone"));
    QCOMPARE(drives.drive(), QStringLiteral("/gone"));
    QCOMPARE(seen.size(), 3);
}

void ListControlsTest::driveListShowsVolumesAndStartDrive()
{
    DriveListBox drives;
    QCOMPARE(drives.count(), 4);
    // The root, always there, first: "/" (in a Windows build's tests, the system drive's root).
    QCOMPARE(drives.itemText(0), testfiles::native(QDir::rootPath()));
    QCOMPARE(drives.drive(), m_driveA); // the volume holding the working directory
    QCOMPARE(drives.itemText(2), m_driveB);
}

void ListControlsTest::dirListShowsChainAndSubfolders()
{
    DirListBox dirs;
    const QString work = m_driveA + testfiles::native(QStringLiteral("/work"));
    QCOMPARE(dirs.path(), work);
    QStringList shown;
    for (int i = 0; i < dirs.count(); ++i)
        shown << dirs.item(i)->text();
    // The chain from the drive's root, then the subfolders sorted without regard to case.
    QCOMPARE(shown, (QStringList{m_driveA, "work", "Sub0", "sub1"}));
    QCOMPARE(dirs.currentRow(), 1);

    int changes = 0;
    connect(&dirs, &DirListBox::changed, this, [&] { ++changes; });
    Q_EMIT dirs.itemActivated(dirs.item(3)); // double-click or Enter on "sub1"
    QCOMPARE(changes, 1);
    QCOMPARE(dirs.path(), work + testfiles::native(QStringLiteral("/sub1")));
    Q_EMIT dirs.itemActivated(dirs.item(0)); // back up to the root
    QCOMPARE(dirs.path(), m_driveA);
    QCOMPARE(changes, 2);
    QCOMPARE(dirs.setPath(m_driveA), QString()); // same path: no change raised
    QCOMPARE(changes, 2);
}

void ListControlsTest::dirListGoesToTheDrivesCurrentDirectory()
{
    DirListBox dirs;
    QCOMPARE(dirs.setDrive(m_driveB), QString());
    QCOMPARE(dirs.path(), m_driveB); // never visited: its root
    QCOMPARE(dirs.setPath(m_driveB + testfiles::native(QStringLiteral("/docs"))), QString());
    QCOMPARE(dirs.setDrive(m_driveA), QString());
    // The start directory, then where the user left drive B.
    QCOMPARE(dirs.path(), m_driveA + testfiles::native(QStringLiteral("/work")));
    QCOMPARE(dirs.setDrive(m_driveB), QString());
    QCOMPARE(dirs.path(), m_driveB + testfiles::native(QStringLiteral("/docs")));
}

void ListControlsTest::dirListRefusesUnusableDrivesAndFolders()
{
    DirListBox dirs;
    int changes = 0;
    connect(&dirs, &DirListBox::changed, this, [&] { ++changes; });
    QVERIFY(!dirs.setDrive(m_driveC).isEmpty());                   // not ready
    QVERIFY(!dirs.setDrive(QStringLiteral("/nowhere")).isEmpty()); // unknown
    QVERIFY(!dirs.setPath(m_driveA + testfiles::native(QStringLiteral("/missing"))).isEmpty());
    QCOMPARE(dirs.path(), m_driveA + testfiles::native(QStringLiteral("/work")));
    QCOMPARE(changes, 0);

    // A folder that vanished after it was listed: opening it reports and changes nothing.
    QList<QPair<QString, QString>> failures;
    connect(&dirs, &DirListBox::openFailed, this, [&](const QString &p, const QString &r) {
        failures.append({p, r});
    });
    QVERIFY(QDir(m_driveA + testfiles::native(QStringLiteral("/work/sub1"))).removeRecursively());
    Q_EMIT dirs.itemActivated(dirs.item(3));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first, m_driveA + testfiles::native(QStringLiteral("/work/sub1")));
    QVERIFY(!failures.first().second.isEmpty());
    QCOMPARE(dirs.path(), m_driveA + testfiles::native(QStringLiteral("/work")));
    QCOMPARE(changes, 0);
}

void ListControlsTest::fileListFollowsItsPath()
{
    const QString docs = m_driveB + testfiles::native(QStringLiteral("/docs"));
    for (const char *name : {"b.txt", "a.htm", ".hidden"}) {
        QFile f(docs + u'/' + QString::fromLatin1(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FileListBox files;
    QCOMPARE(files.path(), m_driveA + testfiles::native(QStringLiteral("/work")));
    QCOMPARE(files.count(), 0);
    QCOMPARE(files.selectionMode(), QAbstractItemView::ExtendedSelection);

    int changes = 0;
    connect(&files, &FileListBox::pathChanged, this, [&] {
        ++changes;
        QCOMPARE(files.count(), 2); // refilled before the event runs
    });
    QCOMPARE(files.setPath(docs), QString());
    QCOMPARE(changes, 1);
    QCOMPARE(files.names(), (QStringList{"a.htm", "b.txt"}));
    files.item(1)->setSelected(true);
    QCOMPARE(files.selectedFlags(), (QList<bool>{false, true}));

    QVERIFY(!files.setPath(docs + testfiles::native(QStringLiteral("/gone"))).isEmpty());
    QCOMPARE(files.path(), docs); // keeps what it showed
    QCOMPARE(files.count(), 2);
    QCOMPARE(changes, 1);
}

// A folder and files whose names hold bytes that are no text: each shows with U+FFFD, the folder
// opens, and the file list gives each name as the system has it, look-alikes apart.
void ListControlsTest::namesThatAreNoTextShowTheirStandIn()
{
#ifdef Q_OS_WIN
    QSKIP("names of bytes that are no text are a POSIX facility (Windows names are UTF-16)");
#else
    const QByteArray work = nameToSystem(m_driveA) + "/work";
    const QByteArray folder = work + "/odd\xFE";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QList<QByteArray> files{"bad\xFF.txt", "bad\xEF\xBF\xBD.txt"};
    for (const QByteArray &name : files)
        QVERIFY(::close(::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT, 0644)) == 0);
    const auto removeAll = qScopeGuard([&] {
        for (const QByteArray &name : files)
            ::unlink((folder + '/' + name).constData());
        ::rmdir(folder.constData());
    });

    DirListBox dirs;
    QStringList shown;
    for (int i = 0; i < dirs.count(); ++i)
        shown << dirs.item(i)->text();
    QCOMPARE(shown, (QStringList{m_driveA, "work", QStringLiteral("odd\uFFFD"), "Sub0", "sub1"}));
    Q_EMIT dirs.itemActivated(dirs.item(2));
    QCOMPARE(nameToSystem(dirs.path()), folder);
    QCOMPARE(dirs.item(dirs.count() - 1)->text(), QStringLiteral("odd\uFFFD"));

    FileListBox list;
    QCOMPARE(list.setPath(dirs.path()), QString());
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0)->text(), QStringLiteral("bad\uFFFD.txt"));
    QCOMPARE(list.item(1)->text(), QStringLiteral("bad\uFFFD.txt"));
    QCOMPARE(nameToSystem(list.names().at(0)), files[0]);
    QCOMPARE(nameToSystem(list.names().at(1)), files[1]);
#endif
}

// Started in a folder whose name holds a byte that is no UTF-8, beside one whose name is that
// byte read as U+FFFD: the lists show the program's own folder, and the drive's remembered
// folder is that one again, never the look-alike.
void ListControlsTest::startAndRememberedFoldersByTheirBytes()
{
#ifdef Q_OS_WIN
    QSKIP("names of bytes that are no text are a POSIX facility (Windows names are UTF-16)");
#else
    const QByteArray work = nameToSystem(m_driveA) + "/work";
    const QByteArray odd = work + "/d\xFF";
    const QByteArray lookAlike = work + "/d\xEF\xBF\xBD";
    QVERIFY(::mkdir(odd.constData(), 0755) == 0);
    QVERIFY(::mkdir(lookAlike.constData(), 0755) == 0);
    QVERIFY(::close(::open((odd + "/mine.txt").constData(), O_WRONLY | O_CREAT, 0644)) == 0);
    QVERIFY(::close(::open((lookAlike + "/theirs.txt").constData(), O_WRONLY | O_CREAT, 0644)) ==
            0);
    const auto removeAll = qScopeGuard([&] {
        QDir::setCurrent(m_savedCwd);
        ::unlink((odd + "/mine.txt").constData());
        ::unlink((lookAlike + "/theirs.txt").constData());
        ::rmdir(odd.constData());
        ::rmdir(lookAlike.constData());
    });
    QVERIFY(::chdir(odd.constData()) == 0);
    DirListBox dirs;
    FileListBox files;
    QCOMPARE(nameToSystem(dirs.path()), odd);
    QCOMPARE(nameToSystem(files.path()), odd);
    QCOMPARE(files.count(), 1);
    QCOMPARE(files.item(0)->text(), QStringLiteral("mine.txt"));
    QVERIFY(dirs.setDrive(m_driveB).isEmpty());
    QVERIFY(dirs.setDrive(m_driveA).isEmpty());
    QCOMPARE(nameToSystem(dirs.path()), odd);
#endif
}

QTEST_MAIN(ListControlsTest)
#include "tst_listcontrols.moc"
