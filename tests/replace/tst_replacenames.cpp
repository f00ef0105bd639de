// File names that are not text: a run goes by the very bytes the folder listing read, so two
// names that look the same stay two files, and a name or folder of such bytes can be opened.
#include "core/platform/directory.h"
#include "core/platform/systemname.h"
#include "core/run/run.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembrit;
using Problem = FileOutcome::Problem;

Q_DECLARE_METATYPE(FileOutcome::Kind)

namespace
{
// Files are made and read by their bytes: Qt cannot name them.
bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

struct Done {
    QString name;
    FileOutcome outcome;
};
} // namespace

class ReplaceNamesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void nameOfAnyBytes_data();
    void nameOfAnyBytes();
    void lookAlikeNamesStayTwoFiles();
    void folderOfAnyBytes();
    void linkIntoFolderOfAnyBytes();

private:
    QList<Done> run(const QString &directory, const QStringList &names);
    QByteArray raw(const QByteArray &name) const { return m_raw + '/' + name; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_raw; // the folder's own bytes
};

void ReplaceNamesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_raw = nameToSystem(m_dir->path());
}

void ReplaceNamesTest::cleanup()
{
    // QTemporaryDir cannot remove what it cannot name.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(m_raw.toStdString()), ec);
    m_dir.reset();
}

QList<Done> ReplaceNamesTest::run(const QString &directory, const QStringList &names)
{
    QList<Done> done;
    runReplace({directory, names, QStringLiteral("abc"), QStringLiteral("x"), true},
               whenFileDone([&](const QString &name, const FileOutcome &outcome) {
                   done.append({name, outcome});
               }));
    return done;
}

// A name as the listing reads it goes through the run to the very file, its back-up included.
void ReplaceNamesTest::nameOfAnyBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.txt") << QStringLiteral("caf\uFFFD.txt");
    QTest::newRow("U+FFFD really in the name")
        << QByteArray("caf\xEF\xBF\xBD.txt") << QStringLiteral("caf\uFFFD.txt");
    QTest::newRow("GB18030") << QByteArray("\xD6\xD0\xCE\xC4.txt")
                             << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD.txt");
    QTest::newRow("UTF-8") << QByteArray("\xE4\xB8\xAD.txt") << QStringLiteral("中.txt");
}

void ReplaceNamesTest::nameOfAnyBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QVERIFY(writeRaw(raw(name), "abc\r\n"));

    const QStringList listed = listFiles(m_dir->path()).names;
    QCOMPARE(listed.size(), 1);
    QCOMPARE(shownName(listed[0]), shown);
    const QList<Done> done = run(m_dir->path(), listed);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0].outcome.kind, FileOutcome::Changed);
    QCOMPARE(readRaw(raw(name)), QByteArray("x\r\n"));
    QCOMPARE(readRaw(raw("bak/" + name)), QByteArray("abc\r\n"));
}

// Both show as "bad\uFFFD.txt": each is changed once, and each has its own back-up.
void ReplaceNamesTest::lookAlikeNamesStayTwoFiles()
{
    QVERIFY(writeRaw(raw("bad\xFF.txt"), "abc one\n"));
    QVERIFY(writeRaw(raw("bad\xEF\xBF\xBD.txt"), "two abc\n"));

    const QStringList listed = listFiles(m_dir->path()).names;
    QCOMPARE(listed.size(), 2);
    QVERIFY(listed[0] != listed[1]);
    QCOMPARE(shownName(listed[0]), QStringLiteral("bad\uFFFD.txt"));
    QCOMPARE(shownName(listed[1]), QStringLiteral("bad\uFFFD.txt"));
    const QList<Done> done = run(m_dir->path(), listed);
    QCOMPARE(done.size(), 2);
    for (const Done &file : done)
        QCOMPARE(file.outcome.kind, FileOutcome::Changed);
    QCOMPARE(readRaw(raw("bad\xFF.txt")), QByteArray("x one\r\n"));
    QCOMPARE(readRaw(raw("bad\xEF\xBF\xBD.txt")), QByteArray("two x\r\n"));
    QCOMPARE(readRaw(raw("bak/bad\xFF.txt")), QByteArray("abc one\n"));
    QCOMPARE(readRaw(raw("bak/bad\xEF\xBF\xBD.txt")), QByteArray("two abc\n"));
}

// The current folder's own name is no text: it is listed and its files are changed.
void ReplaceNamesTest::folderOfAnyBytes()
{
    QVERIFY(::mkdir(raw("dir\xFF").constData(), 0755) == 0);
    QVERIFY(writeRaw(raw("dir\xFF/a.txt"), "abc\n"));

    const QStringList folders = listFolders(m_dir->path()).names;
    QCOMPARE(folders.size(), 1);
    const QString folder = m_dir->path() + u'/' + folders[0];
    const DirectoryListing files = listFiles(folder);
    QVERIFY2(files.ok(), qPrintable(files.error));
    QCOMPARE(files.names, QStringList{QStringLiteral("a.txt")});
    const QList<Done> done = run(folder, files.names);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0].outcome.kind, FileOutcome::Changed);
    QCOMPARE(readRaw(raw("dir\xFF/a.txt")), QByteArray("x\r\n"));
}

// A link into such a folder: the target is rewritten there, and the link stays a link.
void ReplaceNamesTest::linkIntoFolderOfAnyBytes()
{
    QVERIFY(::mkdir(raw("dir\xFF").constData(), 0755) == 0);
    QVERIFY(writeRaw(raw("dir\xFF/target.txt"), "abc\n"));
    QVERIFY(::symlink("dir\xFF/target.txt", raw("link.txt").constData()) == 0);

    const QList<Done> done = run(m_dir->path(), {QStringLiteral("link.txt")});
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0].outcome.systemReason, QString());
    QCOMPARE(done[0].outcome.kind, FileOutcome::Changed);
    QCOMPARE(readRaw(raw("dir\xFF/target.txt")), QByteArray("x\r\n"));
    char target[256];
    const ssize_t length = ::readlink(raw("link.txt").constData(), target, sizeof target);
    QCOMPARE(QByteArray(target, int(std::max<ssize_t>(length, 0))),
             QByteArray("dir\xFF/target.txt"));
}

QTEST_GUILESS_MAIN(ReplaceNamesTest)
#include "tst_replacenames.moc"
