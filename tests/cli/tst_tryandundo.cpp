// Trying a run first and taking it back after, through the built program as a script runs it:
// --dry-run against the real run that follows it, --undo after a run (and after other programs
// had their turn), names from --files-from, and --keep-times. When the tests run as root, every
// run drops to the unprivileged user "nobody" first, as in the command-line test.
#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <map>
#include <memory>

using testfiles::bytes;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace
{

const QString recordName = QStringLiteral(".zembrit-last-run");

struct Finished {
    int status = -1;
    bool crashed = true;
    QStringList out;
    QStringList err;
};

QStringList lines(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Everything under a folder that a run could change: each entry's kind, inode, mode, owner,
// modification time and bytes, by its path below the folder.
std::map<QString, QString> snapshot(const QString &folder)
{
    std::map<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString state = testsystem::entry(path).attributes;
        if (info.isFile() && !info.isSymLink())
            state += QStringLiteral(" time %1 bytes %2")
                         .arg(info.lastModified().toMSecsSinceEpoch())
                         .arg(QString::fromLatin1(readBytes(path).toHex()));
        entries[QDir(folder).relativeFilePath(path)] = state;
    }
    return entries;
}

QString describe(const std::map<QString, QString> &entries)
{
    QStringList text;
    for (const auto &[name, state] : entries)
        text.append(name + QStringLiteral(": ") + state);
    return text.join(u'\n');
}

// What a file holds besides its bytes that an undo must give back: mode, owner, group, extended
// attributes (ACLs among them) and modification time.
QString attributes(const QString &path)
{
    const testsystem::Status status = testsystem::status(path);
    QString text = QStringLiteral("mode %1 owner %2:%3 time %4")
                       .arg(status.mode, 0, 8)
                       .arg(status.owner)
                       .arg(status.group)
                       .arg(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    for (const auto &[name, value] : testsystem::extendedAttributes(path))
        text += u' ' + QString::fromLatin1(name) + u'=' + QString::fromLatin1(value.toHex());
    return text;
}

#ifdef Q_OS_WIN
// Windows has names of text only: the names of a list are UTF-8 there.
bool writeListed(const QByteArray &path, const QByteArray &content)
{
    return writeBytes(QString::fromUtf8(path), content);
}
QByteArray readListed(const QByteArray &path)
{
    return readBytes(QString::fromUtf8(path));
}
#else
bool writeListed(const QByteArray &path, const QByteArray &content)
{
    return testsystem::writeNamed(path, content);
}
QByteArray readListed(const QByteArray &path)
{
    return testsystem::readNamed(path);
}
#endif

QDateTime anOldTime()
{
    return QDateTime(QDate(2020, 2, 29), QTime(12, 34, 56, 789), Qt::UTC);
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class TryAndUndoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void dryRunReportsTheRunAndWritesNothing();
    void undoPutsBackEveryFileAsItWas();
    void undoLeavesWhatChangedSince_data();
    void undoLeavesWhatChangedSince();
    void undoWithoutBackup();
    void undoOfAnEarlierVersionsRun_data();
    void undoOfAnEarlierVersionsRun();
    void fileOfTheRecordsName();
    void filesFrom_data();
    void filesFrom();
    void fileListNamingAFileTwice_data();
    void fileListNamingAFileTwice();
    void keepTimes_data();
    void keepTimes();
    void plantedRecordWritesNothingOutside_data();
    void plantedRecordWritesNothingOutside();
    void secondUndoTakesUpWhatTheFirstLeft();
    void undoRacingARun_data();
    void undoRacingARun();
    void runDuringAnUndoStaysUndoable();
    void recordOnAFullDisk_data();
    void recordOnAFullDisk();
    void undoLinesEscapeNames();
    void twoFoldersSharingOneBak();
    void recordCutShort();
    void recordTooBig();

private:
    QString path(const QString &name) const { return m_work->filePath(name); }
    QString shown(const QString &name) const
    {
        return QStringLiteral("w") + QDir::separator() + name;
    }
    Finished run(const QStringList &arguments, const QByteArray &input = {});
    // Starts the program as run() does, without waiting for it.
    void start(QProcess &process, const QStringList &arguments);
    void giveToRunner(const QString &path);
    void write(const QString &name, const QByteArray &content);
    QJsonObject record() const;

    bool m_drop = false;
    QTemporaryDir m_home;
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_work; // holds w/, the folder runs are made in
};

void TryAndUndoTest::initTestCase()
{
    m_drop = testsystem::isRoot();
    QVERIFY(m_home.isValid());
    QVERIFY(QFile::setPermissions(m_home.path(), QFile::Permissions(0x7755)));
    m_program = m_home.filePath(QFileInfo(QStringLiteral(PROGRAM)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(PROGRAM), m_program));
    giveToRunner(m_program);
}

void TryAndUndoTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    giveToRunner(m_work->path());
    QVERIFY(QDir().mkdir(path(QStringLiteral("w"))));
    giveToRunner(path(QStringLiteral("w")));
}

void TryAndUndoTest::cleanup()
{
    // Windows removes no read-only file.
    QDirIterator it(m_work->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner);
    m_work.reset();
}

void TryAndUndoTest::giveToRunner(const QString &path)
{
    if (m_drop)
        QVERIFY(testsystem::setOwner(path, testsystem::nobody, testsystem::nobody));
}

void TryAndUndoTest::write(const QString &name, const QByteArray &content)
{
    QVERIFY(writeBytes(path(QStringLiteral("w/") + name), content));
    giveToRunner(path(QStringLiteral("w/") + name));
}

QJsonObject TryAndUndoTest::record() const
{
    // Its first line says what the run was; a line for each file follows.
    const QByteArray record = readBytes(path(QStringLiteral("w/bak/") + recordName));
    return QJsonDocument::fromJson(record.split('\n').constFirst()).object();
}

void TryAndUndoTest::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_work->path());
    if (m_drop)
        testsystem::runAsUser(process, testsystem::nobody);
    process.start(m_program, arguments);
}

// Under wine on a busy machine a run over thousands of files takes minutes: the bounds only end
// a program that hangs.
Finished TryAndUndoTest::run(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    start(process, arguments);
    Finished finished;
    if (!process.waitForStarted(60000))
        return finished;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000))
        return finished;
    finished.crashed = process.exitStatus() != QProcess::NormalExit;
    finished.status = process.exitCode();
    finished.out = lines(process.readAllStandardOutput());
    finished.err = lines(process.readAllStandardError());
    return finished;
}

// Every kind of file a run meets, in one folder: the dry run leaves each entry as it was (bytes,
// inode, mode, time; no bak, no temporary file) and says exactly what the run then does.
void TryAndUndoTest::dryRunReportsTheRunAndWritesNothing()
{
    write(QStringLiteral("a changed.txt"), "Rare r\n");
    write(QStringLiteral("b unchanged.txt"), "nothing to see\n");
    write(QStringLiteral("c binary.txt"), bytes("r\0r\n"));
    // Windows-1250 to the charset detector, GB18030 as well: r after a byte beyond ASCII may be
    // a second byte.
    write(QStringLiteral("d unsure.txt"), "\x95r\xE9g hour\r\n");
    write(QStringLiteral("e read-only.txt"), "r\n");
    QVERIFY(testsystem::makeReadOnly(path(QStringLiteral("w/e read-only.txt"))));
    QStringList expectedErr{
        shown(QStringLiteral("c binary.txt")) + QStringLiteral("：含有 NUL 字节，不是文本文件"),
        shown(QStringLiteral("d unsure.txt")) +
            QStringLiteral("：无法确定文件的编码（可能是 WINDOWS-1250），按不同编码替换的结果会不"
                           "同，为免写坏文件未作替换"),
        shown(QStringLiteral("e read-only.txt")) + QStringLiteral("：文件是只读的")};
    if (m_drop) {
        // Root's files, to nobody: one nobody may not write, one anybody may write, whose owner
        // a new file could not be given.
        QVERIFY(writeBytes(path(QStringLiteral("w/f theirs.txt")), "r\n"));
        QVERIFY(writeBytes(path(QStringLiteral("w/g theirs, open.txt")), "r\n"));
        QVERIFY(testsystem::setMode(path(QStringLiteral("w/g theirs, open.txt")), 0666));
        expectedErr << shown(QStringLiteral("f theirs.txt")) +
                           QStringLiteral("：文件是只读的（Permission denied）")
                    << shown(QStringLiteral("g theirs, open.txt")) +
                           QStringLiteral(
                               "：无法保留文件原来的所有者或组（Operation not permitted）");
    }
    const QStringList arguments{QStringLiteral("--find"), QStringLiteral("R"),
                                QStringLiteral("--replace"), QStringLiteral("x"),
                                QStringLiteral("w")};
    const auto before = snapshot(m_work->path());

    const Finished dry = run(QStringList{QStringLiteral("--dry-run")} + arguments);
    QVERIFY(!dry.crashed);
    QCOMPARE(describe(snapshot(m_work->path())), describe(before));
    QCOMPARE(dry.out,
             (QStringList{shown(QStringLiteral("a changed.txt")) + QStringLiteral("：替换了 3 处"),
                          QStringLiteral("共替换了  1 个文件的内容！")}));
    QCOMPARE(dry.err, expectedErr + QStringList{QStringLiteral("试运行：没有写入任何文件")});
    QCOMPARE(dry.status, 1);

    const Finished real = run(arguments);
    QVERIFY(!real.crashed);
    QCOMPARE(real.out, dry.out);
    QCOMPARE(real.err, expectedErr);
    QCOMPARE(real.status, dry.status);
    QCOMPARE(readBytes(path(QStringLiteral("w/a changed.txt"))), QByteArray("xaxe x\r\n"));
}

// Every promise of a run holds for the files put back: the bytes, mode, owner, extended
// attributes and ACL, modification time, and a link that stays a link.
void TryAndUndoTest::undoPutsBackEveryFileAsItWas()
{
    write(QStringLiteral("a.txt"), "one abc\n");
    write(QStringLiteral("b.txt"), "ABC two\r\nabc\r\n");
    write(QStringLiteral("c.txt"), "nothing\n");
    write(QStringLiteral("target.txt"), "abc via a link\n");
    QVERIFY(setModified(path(QStringLiteral("w/a.txt")), anOldTime()));
    QVERIFY(setModified(path(QStringLiteral("w/b.txt")), anOldTime().addDays(1)));
    QVERIFY(setModified(path(QStringLiteral("w/target.txt")), anOldTime().addDays(2)));
#ifndef Q_OS_WIN
    QVERIFY(testsystem::setMode(path(QStringLiteral("w/a.txt")), 0640));
    QVERIFY(testsystem::setExtendedAttribute(path(QStringLiteral("w/b.txt")), "user.note", "kept"));
    QVERIFY(testsystem::setfacl(
        {QStringLiteral("-m"), QStringLiteral("u:daemon:r"), path(QStringLiteral("w/a.txt"))}));
    QVERIFY(QFile::link(QStringLiteral("target.txt"), path(QStringLiteral("w/link.txt"))));
#endif
    QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
#ifndef Q_OS_WIN
    names << QStringLiteral("link.txt");
#else
    names << QStringLiteral("target.txt");
#endif
    std::map<QString, std::pair<QByteArray, QString>> before;
    for (const QString &name : names)
        before[name] = {readBytes(path(QStringLiteral("w/") + name)),
                        attributes(path(QStringLiteral("w/") + name))};
    const QString unchangedAttributes =
        testsystem::entry(path(QStringLiteral("w/c.txt"))).attributes;

    QStringList arguments{QStringLiteral("--find"), QStringLiteral("abc"),
                          QStringLiteral("--replace"), QStringLiteral("xyz")};
    for (const QString &name : names)
        arguments << QStringLiteral("w/") + name;
    const Finished ran = run(arguments);
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.out.size(), names.size()); // three changed, and the count
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("one xyz\r\n"));

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(!undo.crashed);
    QStringList expected;
    for (const QString &name : names)
        if (name != QStringLiteral("c.txt"))
            expected << shown(name) + QStringLiteral("：已恢复为替换前的内容");
    expected << QStringLiteral("共恢复了  3 个文件的内容！");
    QCOMPARE(undo.out, expected);
    QCOMPARE(undo.err, QStringList());
    QCOMPARE(undo.status, 0);
    for (const QString &name : names) {
        const QString file = path(QStringLiteral("w/") + name);
        QCOMPARE(readBytes(file), before[name].first);
        QCOMPARE(attributes(file), before[name].second);
    }
    // The unchanged file was not touched, the link is a link, and nothing of ours is left.
    QCOMPARE(testsystem::entry(path(QStringLiteral("w/c.txt"))).attributes, unchangedAttributes);
#ifndef Q_OS_WIN
    QCOMPARE(testsystem::entry(path(QStringLiteral("w/link.txt"))).kind,
             testsystem::Entry::SymbolicLink);
#endif
    QCOMPARE(testfiles::temporaryFiles(path(QStringLiteral("w"))), QStringList());
    QCOMPARE(testfiles::temporaryFiles(path(QStringLiteral("w/bak"))), QStringList());
    QCOMPARE(record().value(QStringLiteral("undone")).toBool(), true);
}

void TryAndUndoTest::undoLeavesWhatChangedSince_data()
{
    QTest::addColumn<QString>("tamperWith"); // below w/
    QTest::addColumn<QString>("reason");
    QTest::newRow("file changed since") << QStringLiteral("b.txt")
                                        << QStringLiteral("替换之后又被修改过，已不是那次替换写入"
                                                          "的内容，没有恢复");
    QTest::newRow("back-up changed") << QStringLiteral("bak/b.txt")
                                     << QStringLiteral("bak 中的备份已被修改过，不再是替换前的内容"
                                                       "，没有恢复");
    QTest::newRow("file gone") << QStringLiteral("-b.txt")
                               << QStringLiteral("替换之后已被删除或改名，没有恢复（它的备份仍在 "
                                                 "bak 中）");
    QTest::newRow("back-up gone") << QStringLiteral("-bak/b.txt")
                                  << QStringLiteral("bak 中的备份已经不在了，没有恢复（") +
                                         testsystem::notFoundReason() + u'）';
}

// Another program's change wins: that file is listed with the reason, the others are put back,
// and a second undo finds the run undone and does nothing.
void TryAndUndoTest::undoLeavesWhatChangedSince()
{
    QFETCH(QString, tamperWith);
    QFETCH(QString, reason);
    write(QStringLiteral("a.txt"), "one abc\n");
    write(QStringLiteral("b.txt"), "two abc\n");
    write(QStringLiteral("c.txt"), "three abc\n");
    const Finished ran =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("xyz"), QStringLiteral("w")});
    QCOMPARE(ran.status, 0);
    const QByteArray mine = "another program's\n";
    if (tamperWith.startsWith(u'-'))
        QVERIFY(QFile::remove(path(QStringLiteral("w/") + tamperWith.mid(1))));
    else
        QVERIFY(writeBytes(path(QStringLiteral("w/") + tamperWith), mine));
    const QByteArray tampered = readBytes(path(QStringLiteral("w/b.txt")));

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(!undo.crashed);
    QCOMPARE(undo.out,
             (QStringList{shown(QStringLiteral("a.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          shown(QStringLiteral("c.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          QStringLiteral("共恢复了  2 个文件的内容！")}));
    QCOMPARE(undo.err, QStringList{shown(QStringLiteral("b.txt")) + u'：' + reason});
    QCOMPARE(undo.status, 1);
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path(QStringLiteral("w/b.txt"))), tampered);
    QCOMPARE(readBytes(path(QStringLiteral("w/c.txt"))), QByteArray("three abc\n"));

    // Twice: nothing more is done, and it says why.
    const auto after = snapshot(m_work->path());
    const Finished again = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(again.out, QStringList());
    QCOMPARE(again.err, QStringList{QStringLiteral("文件夹 w 中最近一次的替换已经撤销过了。")});
    QCOMPARE(again.status, 1);
    QCOMPARE(describe(snapshot(m_work->path())), describe(after));
}

// A run without back-up keeps nothing to undo with, and takes the place of the record of an
// earlier run that had one: the undo says so and touches nothing.
void TryAndUndoTest::undoWithoutBackup()
{
    write(QStringLiteral("a.txt"), "one abc\n");
    const QStringList noBackup{QStringLiteral("--find"),      QStringLiteral("abc"),
                               QStringLiteral("--replace"),   QStringLiteral("xyz"),
                               QStringLiteral("--no-backup"), QStringLiteral("w")};
    QCOMPARE(run(noBackup).status, 0);
    // bak holds no record, whether or not the run made the folder.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("w/bak/") + recordName)));
    Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(undo.err,
             QStringList{QStringLiteral(
                 "文件夹 w 中没有可以撤销的替换（只有备份了替换前文件的替换才能撤销）。")});
    QCOMPARE(undo.status, 1);
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("one xyz\r\n"));

    // A run with back-up, then one without: the last run cannot be undone, nor the one before.
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("one"), QStringLiteral("--replace"),
                  QStringLiteral("two"), QStringLiteral("w")})
                 .status,
             0);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("w/bak/") + recordName)));
    QStringList again = noBackup;
    again[1] = QStringLiteral("xyz");
    again[3] = QStringLiteral("abc");
    QCOMPARE(run(again).status, 0);
    const auto after = snapshot(m_work->path());
    undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(undo.out, QStringList());
    QCOMPARE(undo.err, QStringList{QStringLiteral(
                           "文件夹 w 中最近一次的替换没有备份替换前的文件，无法撤销。")});
    QCOMPARE(undo.status, 1);
    QCOMPARE(describe(snapshot(m_work->path())), describe(after));
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("two abc\r\n"));
}

void TryAndUndoTest::undoOfAnEarlierVersionsRun_data()
{
    QTest::addColumn<bool>("changedSince");
    QTest::newRow("as the run left it") << false;
    QTest::newRow("a file changed since") << true;
}

// The record an earlier version left, its digests BLAKE2b-256, is still undone by them: each
// file as that run left it is put back, one changed since is listed.
void TryAndUndoTest::undoOfAnEarlierVersionsRun()
{
    QFETCH(bool, changedSince);
    write(QStringLiteral("a.txt"), "one abc\n");
    write(QStringLiteral("b.txt"), "two abc\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
                  QStringLiteral("xyz"), QStringLiteral("w")})
                 .status,
             0);
    const auto digest = [&](const QString &name) {
        return QCryptographicHash::hash(readBytes(path(QStringLiteral("w/") + name)),
                                        QCryptographicHash::Blake2b_256)
            .toHex();
    };
    QByteArray earlier = "{\"backUp\":true,\"find\":\"abc\",\"format\":2,\"replace\":\"xyz\","
                         "\"undone\":false,\"when\":\"2026-12-01T10:00:00.000Z\"}\n";
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")})
        earlier += "{\"name\":\"" + name.toUtf8().toHex() + "\",\"backup\":\"" +
                   digest(QStringLiteral("bak/") + name) + "\",\"written\":\"" + digest(name) +
                   "\"}\n";
    QVERIFY(writeBytes(path(QStringLiteral("w/bak/") + recordName), earlier));
    giveToRunner(path(QStringLiteral("w/bak/") + recordName));
    if (changedSince)
        write(QStringLiteral("b.txt"), "two xyz, and more\r\n");

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(!undo.crashed);
    QStringList out{shown(QStringLiteral("a.txt")) + QStringLiteral("：已恢复为替换前的内容")};
    if (!changedSince)
        out << shown(QStringLiteral("b.txt")) + QStringLiteral("：已恢复为替换前的内容");
    out << (changedSince ? QStringLiteral("共恢复了  1 个文件的内容！")
                         : QStringLiteral("共恢复了  2 个文件的内容！"));
    QCOMPARE(undo.out, out);
    QCOMPARE(undo.err, changedSince
                           ? QStringList{shown(QStringLiteral("b.txt")) +
                                         QStringLiteral("：替换之后又被修改过，已不是那次替换写入"
                                                        "的内容，没有恢复")}
                           : QStringList());
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path(QStringLiteral("w/b.txt"))),
             changedSince ? QByteArray("two xyz, and more\r\n") : QByteArray("two abc\n"));
    QCOMPARE(record().value(QStringLiteral("undone")).toBool(), true);
}

// A user's file named as the record is an ordinary file, but its back-up would go where the
// record is: it is left as it is and listed, the others are changed, and the undo takes them
// back. The record and a temporary file of ours are never targets, by whatever name they come:
// README's "find . -type f -print0" over a folder with a record takes them in.
void TryAndUndoTest::fileOfTheRecordsName()
{
    // It comes first, and more files than one commit takes follow it.
    write(recordName, "mine abc\n");
    QStringList arguments{QStringLiteral("--find"), QStringLiteral("abc"),
                          QStringLiteral("--replace"), QStringLiteral("xyz"),
                          QStringLiteral("w/") + recordName};
    for (int i = 0; i < 70; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        write(name, "abc\n");
        arguments << QStringLiteral("w/") + name;
    }
    write(QStringLiteral("a.txt"), "one abc\n");
    arguments << QStringLiteral("w/a.txt");
    const Finished ran = run(arguments);
    QCOMPARE(ran.err, QStringList{shown(recordName) +
                                  QStringLiteral("：与 bak 中的撤销记录同名，它的备份会盖掉撤销记"
                                                 "录，未替换")});
    QCOMPARE(ran.status, 1);
    QCOMPARE(readBytes(path(QStringLiteral("w/") + recordName)), QByteArray("mine abc\n"));
    QCOMPARE(readBytes(path(QStringLiteral("w/bak/a.txt"))), QByteArray("one abc\n"));
    const QByteArray record = readBytes(path(QStringLiteral("w/bak/") + recordName));

    // The README's way, from the folder above: the record and a temporary-named file of ours
    // in bak are listed and left alone (the user's file of the record's name too).
    QVERIFY(
        writeBytes(path(QStringLiteral("w/bak/.x.zembrit-1-0123456789abcdef-AbCdEf")), "abc\n"));
    QByteArray list;
    QDirIterator it(path(QStringLiteral("w")), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        list += QFile::encodeName(QDir(m_work->path()).relativeFilePath(it.next())) + '\0';
    const Finished listed =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("xyz"), QStringLiteral("--files-from"), QStringLiteral("-"),
             QStringLiteral("-0")},
            list);
    QVERIFY(!listed.crashed);
    const QString own = QStringLiteral("：是本程序自己的文件（撤销记录或临时文件），不作替换");
    QVERIFY2(
        listed.err.contains(QDir::toNativeSeparators(QStringLiteral("w/bak/") + recordName) + own),
        qPrintable(listed.err.join(u'\n')));
#ifndef Q_OS_WIN // a temporary file's name is not yet told apart there
    QVERIFY2(
        listed.err.contains(QStringLiteral("w/bak/.x.zembrit-1-0123456789abcdef-AbCdEf") + own),
        qPrintable(listed.err.join(u'\n')));
    QCOMPARE(readBytes(path(QStringLiteral("w/bak/.x.zembrit-1-0123456789abcdef-AbCdEf"))),
             QByteArray("abc\n"));
#endif
    // The record is still the first run's (only the back-ups in bak were changed, as files).
    QCOMPARE(readBytes(path(QStringLiteral("w/bak/") + recordName)), record);
}

void TryAndUndoTest::filesFrom_data()
{
    QTest::addColumn<bool>("nul");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::newRow("lines, a file") << false << false;
    QTest::newRow("lines, standard input") << false << true;
    QTest::newRow("NUL-separated, a file") << true << false;
    QTest::newRow("NUL-separated, standard input") << true << true;
}

// Names from another tool reach their files by their own bytes: spaces, a line end (with -0),
// bytes that are no UTF-8, a name that looks like an option; the rules of a named file hold
// (a hidden file, a file beside names of other folders, a name given twice done once).
void TryAndUndoTest::filesFrom()
{
    QFETCH(bool, nul);
    QFETCH(bool, fromStandardInput);
    QList<QByteArray> names{"w/two  spaces .txt", "w/--find", "w/.hidden", "w/two  spaces .txt"};
#ifndef Q_OS_WIN // no line end in a Windows name
    if (nul)
        names << "w/line\nend.txt";
#endif
    const bool byteNames = testsystem::missing(testsystem::Facility::ByteNames).isEmpty();
    if (byteNames)
        names << "w/caf\xE9 latin-1.txt";
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray file = QFile::encodeName(m_work->path()) + '/' + name;
        QVERIFY(writeListed(file, "abc\n"));
        if (m_drop)
            QVERIFY(testsystem::setOwnerNamed(file, testsystem::nobody, testsystem::nobody));
    }
    write(QStringLiteral("not listed.txt"), "abc\n");
    QByteArray list;
    for (const QByteArray &name : std::as_const(names))
        list += name + (nul ? '\0' : '\n');
    QStringList arguments{QStringLiteral("--find"), QStringLiteral("abc"),
                          QStringLiteral("--replace"), QStringLiteral("xyz"),
                          QStringLiteral("--files-from")};
    if (fromStandardInput) {
        arguments << QStringLiteral("-");
    } else {
        QVERIFY(writeBytes(path(QStringLiteral("list")), list));
        giveToRunner(path(QStringLiteral("list")));
        arguments << QStringLiteral("list");
    }
    if (nul)
        arguments << QStringLiteral("-0");
    const Finished finished = run(arguments, fromStandardInput ? list : QByteArray());
    QVERIFY(!finished.crashed);
    QCOMPARE(finished.err, QStringList());
    QCOMPARE(finished.status, 0);
    // (A name holding a line end takes two lines of the output.)
    const qsizetype distinct = names.size() - 1;
    QCOMPARE(finished.out.last(), QStringLiteral("共替换了  %1 个文件的内容！").arg(distinct));
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray file = QFile::encodeName(m_work->path()) + '/' + name;
        QCOMPARE(readListed(file), QByteArray("xyz\r\n"));
        const qsizetype slash = file.lastIndexOf('/');
        QCOMPARE(readListed(file.left(slash) + "/bak" + file.mid(slash)), QByteArray("abc\n"));
    }
    // QTemporaryDir cannot remove a name that is not text.
    if (byteNames) {
        const QByteArray w = QFile::encodeName(path(QStringLiteral("w")));
        testsystem::removeNamed(w + "/caf\xE9 latin-1.txt");
        testsystem::removeNamed(w + "/bak/caf\xE9 latin-1.txt");
    }
    QCOMPARE(readBytes(path(QStringLiteral("w/not listed.txt"))), QByteArray("abc\n"));
}

void TryAndUndoTest::fileListNamingAFileTwice_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("content"); // of w/a.txt
    QTest::addColumn<QStringList>("err");
    const QString second = QStringLiteral(".") + QDir::separator() + QStringLiteral("w") +
                           QDir::separator() + QStringLiteral("a.txt");
    const QString sameFile = second + QStringLiteral("：与 ") + shown(QStringLiteral("a.txt")) +
                             QStringLiteral(" 是同一个文件，已替换过");
    QTest::newRow("the same name twice")
        << QByteArray("w/a.txt\nw/a.txt\n") << QByteArray("abc\n") << QStringList();
    QTest::newRow("a second spelling")
        << QByteArray("w/a.txt\n./w/a.txt\n") << QByteArray("abc\n") << QStringList{sameFile};
    QTest::newRow("a second spelling, its folder")
        << QByteArray("w/a.txt\n./w/\n") << QByteArray("abc\n") << QStringList{sameFile};
    QTest::newRow("a second spelling, nothing changed")
        << QByteArray("w/a.txt\n./w/a.txt\n") << QByteArray("none\n") << QStringList();
}

// A file that a list names twice is one target: changed once, its back-up its old content; a
// second spelling of it is said as a second name of one file is, once the first changed it.
void TryAndUndoTest::fileListNamingAFileTwice()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, err);
    write(QStringLiteral("a.txt"), content);
    QVERIFY(writeBytes(path(QStringLiteral("list")), list));
    giveToRunner(path(QStringLiteral("list")));
    const Finished finished =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("abcabc"), QStringLiteral("--files-from"), QStringLiteral("list")});
    QVERIFY(!finished.crashed);
    QCOMPARE(finished.err, err);
    const bool changes = content.contains("abc");
    QCOMPARE(finished.out,
             changes
                 ? (QStringList{shown(QStringLiteral("a.txt")) + QStringLiteral("：替换了 1 处"),
                                QStringLiteral("共替换了  1 个文件的内容！")})
                 : QStringList{QStringLiteral("共替换了  0 个文件的内容！")});
    QCOMPARE(finished.status, err.isEmpty() ? 0 : 1);
    // abcabc still holds the find text: a second change would show.
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))),
             changes ? QByteArray("abcabc\r\n") : content);
    if (changes)
        QCOMPARE(readBytes(path(QStringLiteral("w/bak/a.txt"))), content);
}

void TryAndUndoTest::keepTimes_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("--keep-times") << true;
    QTest::newRow("without") << false;
}

// The changed file keeps its modification time with --keep-times (and its back-up keeps it
// always); the file is still replaced, a new file under the old name.
void TryAndUndoTest::keepTimes()
{
    QFETCH(bool, keep);
    write(QStringLiteral("a.txt"), "one abc\n");
    const QString file = path(QStringLiteral("w/a.txt"));
    QVERIFY(setModified(file, anOldTime()));
    const quint64 inode = testsystem::inode(file);
    QStringList arguments{QStringLiteral("--find"), QStringLiteral("abc"),
                          QStringLiteral("--replace"), QStringLiteral("xyz"),
                          QStringLiteral("w/a.txt")};
    if (keep)
        arguments.prepend(QStringLiteral("--keep-times"));
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-2);
    QCOMPARE(run(arguments).status, 0);
    QCOMPARE(readBytes(file), QByteArray("one xyz\r\n"));
    QVERIFY(testsystem::inode(file) != inode);
    const QDateTime now = QFileInfo(file).lastModified().toUTC();
    if (keep)
        QCOMPARE(now, anOldTime());
    else
        QVERIFY2(now >= started, qPrintable(now.toString(Qt::ISODateWithMs)));
    QCOMPARE(QFileInfo(path(QStringLiteral("w/bak/a.txt"))).lastModified().toUTC(), anOldTime());
}

// A record planted by someone who can write the folder, made from a real run's record so that
// its digests hold: the undo writes nothing outside the folder, nor over a back-up, whatever
// the names lead to.
void TryAndUndoTest::plantedRecordWritesNothingOutside_data()
{
    QTest::addColumn<QByteArray>("plantedName"); // as the record names it
    QTest::addColumn<QStringList>("err");
    const QString damaged = QStringLiteral("文件夹 w 的 bak 中的替换记录无法读取，无法撤销。");
    QTest::newRow("up and out") << QByteArray("../outside/victim") << QStringList{damaged};
    QTest::newRow("through a folder link") << QByteArray("ln/victim") << QStringList{damaged};
    QTest::newRow("a back-up") << QByteArray("bak/x") << QStringList{damaged};
    QTest::newRow("a file link") << QByteArray("l.txt")
                                 << QStringList{shown(QStringLiteral("l.txt")) +
                                                QStringLiteral("：是指向文件夹之外的链接，撤销只写"
                                                               "文件夹中的文件，没有恢复")};
}

void TryAndUndoTest::plantedRecordWritesNothingOutside()
{
#ifdef Q_OS_WIN
    QSKIP("links made by anybody are a POSIX case");
#endif
    QFETCH(QByteArray, plantedName);
    QFETCH(QStringList, err);
    // The run whose record is taken: its file held what the victim's holds now.
    write(QStringLiteral("v.txt"), "one abc\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
                  QStringLiteral("xyz"), QStringLiteral("w/v.txt")})
                 .status,
             0);
    QVERIFY(QFile::remove(path(QStringLiteral("w/v.txt"))));
    QVERIFY(QFile::remove(path(QStringLiteral("w/bak/v.txt"))));
    const QString recordPath = path(QStringLiteral("w/bak/") + recordName);
    QByteArray record = readBytes(recordPath);
    QVERIFY(record.contains(QByteArray("v.txt").toHex()));
    record.replace(QByteArray("v.txt").toHex(), plantedName.toHex());
    QVERIFY(writeBytes(recordPath, record));
    giveToRunner(recordPath);

    // Outside the folder, a file the victim may write, as the run left v.txt; in bak, a back-up
    // of the victim's as the run left v.txt too.
    QVERIFY(QDir().mkdir(path(QStringLiteral("outside"))));
    giveToRunner(path(QStringLiteral("outside")));
    QVERIFY(writeBytes(path(QStringLiteral("outside/victim")), "one xyz\r\n"));
    giveToRunner(path(QStringLiteral("outside/victim")));
    QVERIFY(writeBytes(path(QStringLiteral("w/bak/x")), "one xyz\r\n"));
    giveToRunner(path(QStringLiteral("w/bak/x")));
    // What the planted names lead to: the victims, a "back-up" of the planter's for each, and
    // the folders a temporary file ".<name>.zembrit-…" beside each victim would need.
    QVERIFY(QDir().mkdir(path(QStringLiteral("planted"))));
    QVERIFY(writeBytes(path(QStringLiteral("planted/victim")), "one abc\n"));
    QVERIFY(QDir().mkdir(path(QStringLiteral("w/outside"))));
    QVERIFY(writeBytes(path(QStringLiteral("w/outside/victim")), "one abc\n")); // bak/../outside
    QVERIFY(QFile::link(m_work->path(), path(QStringLiteral("w/..."))));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("w/ln"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("w/.ln"))));
    QVERIFY(QFile::link(path(QStringLiteral("planted")), path(QStringLiteral("w/bak/ln"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside/victim")), path(QStringLiteral("w/l.txt"))));
    QVERIFY(writeBytes(path(QStringLiteral("w/bak/l.txt")), "one abc\n"));
    QVERIFY(QDir().mkdir(path(QStringLiteral("w/.bak"))));
    QVERIFY(QDir().mkdir(path(QStringLiteral("w/bak/bak"))));
    QVERIFY(writeBytes(path(QStringLiteral("w/bak/bak/x")), "one abc\n"));
    for (const QString &folder : {QStringLiteral("planted"), QStringLiteral("w/outside"),
                                  QStringLiteral("w/.bak"), QStringLiteral("w/bak/bak")})
        giveToRunner(path(folder));
    // Everything but the record, which notes a file left alone for good.
    const auto allButRecord = [&] {
        auto entries = snapshot(m_work->path());
        entries.erase(QStringLiteral("w/bak/") + recordName);
        return describe(entries);
    };
    const QString before = allButRecord();

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(!undo.crashed);
    QCOMPARE(allButRecord(), before);
    QCOMPARE(undo.err, err);
    QCOMPARE(undo.status, 1);
}

// A file the undo could not put back (read-only) stays on the record: the run is not said
// undone, and once the file may be written a second undo puts it back, and only it.
void TryAndUndoTest::secondUndoTakesUpWhatTheFirstLeft()
{
    write(QStringLiteral("a.txt"), "one abc\n");
    write(QStringLiteral("b.txt"), "two abc\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
                  QStringLiteral("xyz"), QStringLiteral("w")})
                 .status,
             0);
    QVERIFY(testsystem::makeReadOnly(path(QStringLiteral("w/a.txt"))));
    const Finished first = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(first.out,
             (QStringList{shown(QStringLiteral("b.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          QStringLiteral("共恢复了  1 个文件的内容！")}));
    QCOMPARE(first.err,
             QStringList{shown(QStringLiteral("a.txt")) + QStringLiteral("：文件是只读的")});
    QCOMPARE(first.status, 1);
    QCOMPARE(record().value(QStringLiteral("undone")).toBool(), false);

    // Writable again as its user makes it: mode bits, or on Windows the read-only attribute.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("w/a.txt")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther));
    // b.txt changed again meanwhile is none of the undo's business any more.
    QVERIFY(writeBytes(path(QStringLiteral("w/b.txt")), "two xyz\r\n"));
    giveToRunner(path(QStringLiteral("w/a.txt")));
    const Finished second = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(second.out,
             (QStringList{shown(QStringLiteral("a.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          QStringLiteral("共恢复了  1 个文件的内容！"),
                          QStringLiteral("另有 1 个文件已在之前的撤销中恢复。")}));
    QCOMPARE(second.err, QStringList());
    QCOMPARE(second.status, 0);
    QCOMPARE(readBytes(path(QStringLiteral("w/a.txt"))), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path(QStringLiteral("w/b.txt"))), QByteArray("two xyz\r\n"));
    QCOMPARE(record().value(QStringLiteral("undone")).toBool(), true);

    const Finished third = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(third.err, QStringList{QStringLiteral("文件夹 w 中最近一次的替换已经撤销过了。")});
    QCOMPARE(third.status, 1);
}

void TryAndUndoTest::undoRacingARun_data()
{
    // From the run's start to the undo's; below 0, from the undo's start to the run's.
    QTest::addColumn<int>("delayMilliseconds");
    QTest::newRow("at once") << 0;
    QTest::newRow("100 ms") << 100;
    QTest::newRow("300 ms") << 300;
    QTest::newRow("the run a second after the undo") << -1000;
}

// The files of a run that an undo races: a run over them lasts far past the races' delays.
// Under wine a file takes the program some 50 ms, so 300 there last as long as 3,000 on Linux,
// and the rows stay within the test program's time.
#ifdef Q_OS_WIN
constexpr int raceFiles = 300;
#else
constexpr int raceFiles = 3000;
#endif

// An undo started while a run works in the folder takes back no part of it: either it comes
// first and takes back the run before (the run then finds nothing), or it says that a run is
// going on and touches nothing. Every file ends in one state, and each program says it truly.
void TryAndUndoTest::undoRacingARun()
{
    QFETCH(int, delayMilliseconds);
    constexpr int files = raceFiles;
    for (int i = 0; i < files; ++i)
        write(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "first\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("first"), QStringLiteral("--replace"),
                  QStringLiteral("second"), QStringLiteral("w")})
                 .status,
             0);

    // The one started first writes its lines to a file: a pipe nobody reads while the other
    // runs would hold it up.
    const QStringList secondArguments{QStringLiteral("--find"), QStringLiteral("second"),
                                      QStringLiteral("--replace"), QStringLiteral("third"),
                                      QStringLiteral("w")};
    const QStringList undoArguments{QStringLiteral("--undo"), QStringLiteral("w")};
    QProcess first;
    first.setStandardOutputFile(path(QStringLiteral("first.out")));
    first.setStandardErrorFile(path(QStringLiteral("first.err")));
    start(first, delayMilliseconds >= 0 ? secondArguments : undoArguments);
    QVERIFY(first.waitForStarted(60000));
    QThread::msleep(std::abs(delayMilliseconds));
    const Finished then = run(delayMilliseconds >= 0 ? undoArguments : secondArguments);
    QVERIFY(first.waitForFinished(600000));
    Finished started;
    started.status = first.exitCode();
    started.out = lines(readBytes(path(QStringLiteral("first.out"))));
    started.err = lines(readBytes(path(QStringLiteral("first.err"))));
    const Finished &undo = delayMilliseconds >= 0 ? then : started;
    const QStringList secondOut = (delayMilliseconds >= 0 ? started : then).out;
    QVERIFY(!then.crashed);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);

    std::map<QByteArray, int> states;
    for (int i = 0; i < files; ++i)
        ++states[readBytes(path(QStringLiteral("w/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))))];
    QCOMPARE(states.size(), size_t(1));
    if (undo.status == 0) {
        QCOMPARE(states.begin()->first, QByteArray("first\n"));
        QCOMPARE(undo.out.last(), QStringLiteral("共恢复了  %1 个文件的内容！").arg(files));
        QCOMPARE(secondOut, QStringList{QStringLiteral("共替换了  0 个文件的内容！")});
    } else {
        QCOMPARE(states.begin()->first, QByteArray("third\r\n"));
        QCOMPARE(undo.out, QStringList());
        QCOMPARE(undo.err, QStringList{QStringLiteral("文件夹 w 中有一次替换（或另一次撤销）正在进"
                                                      "行，请等它结束后再撤销。")});
        QCOMPARE(secondOut.last(), QStringLiteral("共替换了  %1 个文件的内容！").arg(files));
    }
}

// A run that starts while an undo works in the folder waits for it; its record, written after
// the undo's end, is the folder's last, and an undo takes it back.
void TryAndUndoTest::runDuringAnUndoStaysUndoable()
{
    constexpr int files = raceFiles;
    for (int i = 0; i < files; ++i)
        write(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "first\n");
    write(QStringLiteral("z.txt"), "qqq\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("first"), QStringLiteral("--replace"),
                  QStringLiteral("second"), QStringLiteral("w")})
                 .status,
             0);
    QProcess undo;
    undo.setStandardOutputFile(QProcess::nullDevice());
    start(undo, {QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(undo.waitForStarted(60000));
    QThread::msleep(200);
    const Finished z =
        run({QStringLiteral("--find"), QStringLiteral("qqq"), QStringLiteral("--replace"),
             QStringLiteral("QQQ"), QStringLiteral("w/z.txt")});
    QVERIFY(undo.waitForFinished(600000));
    QCOMPARE(z.status, 0);
    QCOMPARE(readBytes(path(QStringLiteral("w/z.txt"))), QByteArray("QQQ\r\n"));

    const Finished again = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(again.err, QStringList());
    QCOMPARE(again.out.last(), QStringLiteral("共恢复了  1 个文件的内容！"));
    QCOMPARE(again.status, 0);
    QCOMPARE(readBytes(path(QStringLiteral("w/z.txt"))), QByteArray("qqq\n"));
}

// bak on a file system that fills up while the run writes its back-ups and its record: no file
// is renamed whose line is not on the record (the run says so, and stops), and the undo
// afterwards puts back every file the run changed.
void TryAndUndoTest::recordOnAFullDisk_data()
{
    QTest::addColumn<int>("volumeKiB");
    QTest::newRow("record fails at once") << 64;
    QTest::newRow("record fails part way") << 400;
}

void TryAndUndoTest::recordOnAFullDisk()
{
    TESTSYSTEM_NEED(testsystem::Facility::SmallVolumes);
    QFETCH(int, volumeKiB);
    constexpr int files = 200;
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        write(names.last(), QByteArray(1500, 'a') + " abc\n");
    }
    const QString bak = path(QStringLiteral("w/bak"));
    QString reason;
    QVERIFY2(testsystem::mountSmallVolume(bak, qint64(volumeKiB) * 1024, reason),
             qPrintable(reason));
    const auto unmount = qScopeGuard([&] { testsystem::unmount(bak); });
    giveToRunner(bak);

    const Finished ran =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("xyz"), QStringLiteral("w")});
    QVERIFY(!ran.crashed);
    QStringList changed;
    for (const QString &name : std::as_const(names))
        if (readBytes(path(QStringLiteral("w/") + name)).endsWith(" xyz\r\n"))
            changed << name;
    QVERIFY2(changed.size() < files, "the volume was meant to fill up");
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.last().startsWith(QStringLiteral("无法写入撤销记录（")),
             qPrintable(ran.err.join(u'\n')));

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QVERIFY(!undo.crashed);
    for (const QString &name : std::as_const(names))
        QCOMPARE(readBytes(path(QStringLiteral("w/") + name)), QByteArray(1500, 'a') + " abc\n");
    if (changed.isEmpty())
        QCOMPARE(undo.status, 1);
    else
        QCOMPARE(undo.out.last(),
                 QStringLiteral("共恢复了  %1 个文件的内容！").arg(changed.size()));
}

// Names holding a line end or ESC are written escaped in the undo's lines, as in the run's.
void TryAndUndoTest::undoLinesEscapeNames()
{
#ifdef Q_OS_WIN
    QSKIP("no line end or ESC in a Windows name");
#endif
    write(QStringLiteral("a\nb.txt"), "abc\n");
    write(QStringLiteral("e\x1B[31m.txt"), "abc\n");
    const Finished ran =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("xyz"), QStringLiteral("w")});
    QCOMPARE(ran.status, 0);
    QVERIFY(QFile::remove(path(QStringLiteral("w/bak/e\x1B[31m.txt"))));
    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(undo.out, (QStringList{shown(QStringLiteral("a\\nb.txt")) +
                                        QStringLiteral("：已恢复为替换前的内容"),
                                    QStringLiteral("共恢复了  1 个文件的内容！")}));
    QCOMPARE(undo.err, QStringList{shown(QStringLiteral("e\\033[31m.txt")) +
                                   QStringLiteral("：bak 中的备份已经不在了，没有恢复（") +
                                   testsystem::notFoundReason() + u'）'});
}

// Two folders of one command whose bak is one folder: the second folder's files are left
// alone and listed, the first keeps its back-ups and its record, and an undo of the second
// does not take the first's record.
void TryAndUndoTest::twoFoldersSharingOneBak()
{
#ifdef Q_OS_WIN
    QSKIP("links made by anybody are a POSIX case");
#endif
    for (const QString &folder : {QStringLiteral("d1"), QStringLiteral("d2")}) {
        QVERIFY(QDir().mkdir(path(folder)));
        giveToRunner(path(folder));
        QVERIFY(writeBytes(path(folder + QStringLiteral("/a.txt")), folder.toUtf8() + " foo\n"));
        giveToRunner(path(folder + QStringLiteral("/a.txt")));
        QVERIFY(QFile::link(path(QStringLiteral("shared")), path(folder + QStringLiteral("/bak"))));
    }
    QVERIFY(QDir().mkdir(path(QStringLiteral("shared"))));
    giveToRunner(path(QStringLiteral("shared")));

    const Finished ran =
        run({QStringLiteral("--find"), QStringLiteral("foo"), QStringLiteral("--replace"),
             QStringLiteral("bar"), QStringLiteral("d1"), QStringLiteral("d2")});
    QVERIFY(!ran.crashed);
    QCOMPARE(ran.out, (QStringList{QStringLiteral("d1") + QDir::separator() +
                                       QStringLiteral("a.txt：替换了 1 处"),
                                   QStringLiteral("共替换了  1 个文件的内容！")}));
    QCOMPARE(ran.err,
             QStringList{QStringLiteral("d2") + QDir::separator() +
                         QStringLiteral("a.txt：这个文件夹的 bak 就是 ") +
                         path(QStringLiteral("d1")) +
                         QStringLiteral(" 的 bak（同一个文件夹），备份会互相覆盖，未替换")});
    QCOMPARE(ran.status, 1);
    QCOMPARE(readBytes(path(QStringLiteral("d2/a.txt"))), QByteArray("d2 foo\n"));
    QCOMPARE(readBytes(path(QStringLiteral("shared/a.txt"))), QByteArray("d1 foo\n"));

    const Finished other = run({QStringLiteral("--undo"), QStringLiteral("d2")});
    QCOMPARE(other.err, QStringList{QStringLiteral("文件夹 d2 的 bak 中的替换记录是另一个文件夹的"
                                                   "（两个文件夹共用一个 bak），无法撤销。")});
    QCOMPARE(other.status, 1);
    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("d1")});
    QCOMPARE(undo.status, 0);
    QCOMPARE(readBytes(path(QStringLiteral("d1/a.txt"))), QByteArray("d1 foo\n"));
}

// A record whose last line was cut short (a run of an earlier version on a full disk): the
// files it names are put back, and the undo says how many back-ups it does not name.
void TryAndUndoTest::recordCutShort()
{
    for (const QString &name :
         {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
        write(name, "abc\n");
    QCOMPARE(run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
                  QStringLiteral("xyz"), QStringLiteral("w")})
                 .status,
             0);
    const QString recordPath = path(QStringLiteral("w/bak/") + recordName);
    const QByteArray record = readBytes(recordPath);
    QVERIFY(writeBytes(recordPath, record.left(record.size() - 10)));
    giveToRunner(recordPath);

    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(undo.out,
             (QStringList{shown(QStringLiteral("a.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          shown(QStringLiteral("b.txt")) + QStringLiteral("：已恢复为替换前的内容"),
                          QStringLiteral("共恢复了  2 个文件的内容！")}));
    QCOMPARE(undo.err, QStringList{QStringLiteral(
                           "替换记录不完整（写入时被中断）：bak 中还有 1 个备份不在记录里，这些文件"
                           "无法撤销，它们的备份仍在 bak 中。")});
    QCOMPARE(undo.status, 1);
    QCOMPARE(readBytes(path(QStringLiteral("w/c.txt"))), QByteArray("xyz\r\n"));
}

// A record over the bound is refused as too big, before it is read.
void TryAndUndoTest::recordTooBig()
{
    QVERIFY(QDir().mkdir(path(QStringLiteral("w/bak"))));
    QFile record(path(QStringLiteral("w/bak/") + recordName));
    QVERIFY(record.open(QIODevice::WriteOnly));
    QVERIFY(record.resize(qint64(300) * 1024 * 1024)); // sparse
    record.close();
    const Finished undo = run({QStringLiteral("--undo"), QStringLiteral("w")});
    QCOMPARE(undo.err, QStringList{QStringLiteral(
                           "文件夹 w 的 bak 中的替换记录太大（超过 256 MB），无法撤销。")});
    QCOMPARE(undo.status, 1);
}

QTEST_GUILESS_MAIN(TryAndUndoTest)
#include "tst_tryandundo.moc"
