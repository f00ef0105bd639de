// The command line, as a script or a shell runs it: the built program in a process of its own,
// its two streams and exit status, and every file byte for byte afterwards. The program is a copy
// in a folder of the test's own, beside a filter list file of the test's. When the tests run as
// root, every run drops to the unprivileged user "nobody" first, for whom another user's file is
// read-only as it is for anybody.
#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testfiles::bytes;
using testfiles::native;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace
{

// The files every run starts from: a path under the work folder, its bytes, and what a run
// with the find text "abc" and the replacement "xyz" makes of it (empty: it has nothing to
// change, or cannot be changed).
struct Fixture {
    const char *path;
    QByteArray before;
    QByteArray after;
};

const QList<Fixture> &fixtures()
{
    static const QList<Fixture> list{
        {"docs/a.txt", "one abc\nABC two\n", "one xyz\r\nxyz two\r\n"},
        {"docs/b.txt", "nothing here\n", {}},
        {"docs/c.htm", "Abc\r\n", "xyz\r\n"},
        {"docs/d.asp", "abc xyz", "xyz xyz\r\n"},
        {"docs/.hidden.txt", "abc\n", "xyz\r\n"},
        {"docs/sub/e.txt", "abc\n", "xyz\r\n"},
        {"more/f.txt", "xyz, aBc, abc\n", "xyz, xyz, xyz\r\n"},
        {"mixed/g.txt", "ABC\n", "xyz\r\n"},
        {"mixed/h.bin", bytes("abc\0"), {}},
        {"mixed/i.txt", "abc\n", {}},  // read-only
        {"theirs/j.txt", "abc\n", {}}, // root's, when the run is nobody's
    };
    return list;
}

// The filter list beside the program: .asp and .htm files pass, .txt ones do not (unlike the
// lines a missing file is made with, so that a run shows which it read).
const QByteArray filterLines = "1*.asp\r\n0*.txt\r\n1*.htm\r\n";

const QString usageHint = QStringLiteral("用法见“zembrit --help”。");

QString count(int files)
{
    return QStringLiteral("共替换了  %1 个文件的内容！").arg(files);
}

// A path as the program writes it: the PATH in the system's separators, then the system's one
// before the name.
QString shown(const QString &folder, const QString &name)
{
    return native(folder) + QDir::separator() + name;
}

QString changedLine(const QString &folder, const QString &name, int replacements)
{
    return shown(folder, name) + QStringLiteral("：替换了 %1 处").arg(replacements);
}

struct Finished {
    int status = -1;
    bool crashed = true;
    QStringList out;
    QStringList err;
};

QStringList lines(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); // the Windows program's line ends
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

#ifndef Q_OS_WIN
// The stop test's big file, compared without holding it twice.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}
#endif
} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void runs_data();
    void runs();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void stopRequestLeavesTheFileAsItWas_data();
    void stopRequestLeavesTheFileAsItWas();
    void twoRunsAtOnceLoseNoChange_data();
    void twoRunsAtOnceLoseNoChange();
    void writerHoldingTheFileOpenLosesNothing_data();
    void writerHoldingTheFileOpenLosesNothing();
    void oneFileByTwoNamesReplacedOnce_data();
    void oneFileByTwoNamesReplacedOnce();
    void workingFolderWithAStrayByte();
    void namesWithControlCharactersEscaped();
    void closedOutputEndsTheRunLikeCtrlC();

private:
    QString workPath(const QString &path) const { return m_work->filePath(path); }
    QProcess *start(const QStringList &arguments);
    // A run of its own, beside others; in the folder of those bytes when given (POSIX).
    // program: another one (a shell) in place of the program.
    std::unique_ptr<QProcess> startAnother(const QStringList &arguments,
                                           const QByteArray &folder = {},
                                           const QString &program = {});
    Finished run(const QStringList &arguments);
    // The work folder's files and folders belong to the run's user.
    void giveToRunner(const QString &path);
    // A FUSE folder (bindfs) over a folder of the work folder, for the rows that need one;
    // false, with the reason, where the system gives none. Unmounted by cleanup.
    bool mountFuseFolder(const QString &name, QString &reason);

    bool m_drop = false;  // running as root: the program runs as nobody
    QTemporaryDir m_home; // the program, its filter list file, a configuration folder
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QProcess> m_process;
    QStringList m_mounts;
};

void CommandLineTest::initTestCase()
{
    m_drop = testsystem::isRoot();
    QVERIFY(m_home.isValid());
    QVERIFY(QFile::setPermissions(m_home.path(), QFile::Permissions(0x7755)));
    const QString folder = m_home.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(folder));
    m_program = folder + u'/' + QFileInfo(QStringLiteral(PROGRAM)).fileName();
    QVERIFY(QFile::copy(QStringLiteral(PROGRAM), m_program));
    QVERIFY(writeBytes(folder + QStringLiteral("/zembrit.dat"), filterLines));
    QVERIFY(QDir().mkdir(m_home.filePath(QStringLiteral("config"))));
    giveToRunner(folder);
    giveToRunner(folder + QStringLiteral("/zembrit.dat"));
    giveToRunner(m_home.filePath(QStringLiteral("config")));
}

void CommandLineTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    giveToRunner(m_work->path());
    for (const Fixture &fixture : fixtures()) {
        const QString path = workPath(QString::fromUtf8(fixture.path));
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo::exists(folder)) {
            QVERIFY(QDir().mkpath(folder));
            giveToRunner(folder);
            if (folder.endsWith(QStringLiteral("/sub")))
                giveToRunner(QFileInfo(folder).path());
        }
        QVERIFY(writeBytes(path, fixture.before));
        if (!path.endsWith(QStringLiteral("j.txt")))
            giveToRunner(path);
    }
    QVERIFY(QFile::setPermissions(workPath(QStringLiteral("mixed/i.txt")),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

void CommandLineTest::cleanup()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
    for (const QString &mount : std::as_const(m_mounts))
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
    m_mounts.clear();
    // Windows removes no read-only file.
    QFile::setPermissions(workPath(QStringLiteral("mixed/i.txt")),
                          QFile::ReadOwner | QFile::WriteOwner);
    m_work.reset();
}

void CommandLineTest::giveToRunner(const QString &path)
{
    if (m_drop)
        QVERIFY(testsystem::setOwner(path, testsystem::nobody, testsystem::nobody));
}

QProcess *CommandLineTest::start(const QStringList &arguments)
{
    m_process = startAnother(arguments);
    return m_process.get();
}

std::unique_ptr<QProcess> CommandLineTest::startAnother(const QStringList &arguments,
                                                        const QByteArray &folder,
                                                        const QString &program)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    // No display: the command line must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(m_work->path());
    if (m_drop)
        testsystem::runAsUser(*process, testsystem::nobody);
#ifndef Q_OS_WIN
    // A folder whose name QProcess could not spell: entered by its bytes, before the drop.
    if (!folder.isEmpty()) {
        const bool drop = m_drop;
        process->setChildProcessModifier([folder, drop] {
            if (::chdir(folder.constData()) != 0)
                ::_exit(125);
            if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(testsystem::nobody)) != 0 ||
                         ::setuid(uid_t(testsystem::nobody)) != 0))
                ::_exit(126);
        });
    }
#else
    Q_UNUSED(folder);
#endif
    process->start(program.isEmpty() ? m_program : program, arguments);
    return process;
}

bool CommandLineTest::mountFuseFolder(const QString &name, QString &reason)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    reason = QStringLiteral("FUSE is Linux's");
    return false;
#else
    const QString under = workPath(name + QStringLiteral("-under"));
    const QString mount = workPath(name);
    if (!QDir().mkdir(under) || !QDir().mkdir(mount)) {
        reason = QStringLiteral("cannot make the folders");
        return false;
    }
    giveToRunner(under);
    QProcess bindfs;
    bindfs.start(QStringLiteral("bindfs"),
                 {QStringLiteral("-o"), QStringLiteral("allow_other"), under, mount});
    if (!bindfs.waitForFinished(30000) || bindfs.exitStatus() != QProcess::NormalExit ||
        bindfs.exitCode() != 0) {
        reason = QStringLiteral("bindfs cannot mount here: ") + bindfs.errorString() +
                 QString::fromLocal8Bit(bindfs.readAllStandardError());
        return false;
    }
    m_mounts.append(mount);
    return true;
#endif
}

Finished CommandLineTest::run(const QStringList &arguments)
{
    QProcess *process = start(arguments);
    Finished finished;
    if (!process->waitForFinished(60000))
        return finished;
    finished.crashed = process->exitStatus() != QProcess::NormalExit;
    finished.status = process->exitCode();
    finished.out = lines(process->readAllStandardOutput());
    finished.err = lines(process->readAllStandardError());
    return finished;
}

void CommandLineTest::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("changed"); // fixtures that take their "after" bytes
    QTest::addColumn<bool>("backedUp");

    const QStringList find{QStringLiteral("--find"), QStringLiteral(" ABC "),
                           QStringLiteral("--replace"), QStringLiteral("xyz")};
    const QString docs = QStringLiteral("docs");
    const QString mixed = QStringLiteral("mixed");

    // Its files as the "->>" button takes them, in their order: no hidden file, no subfolder.
    QTest::newRow("folder") << find + QStringList{docs}
                            << QStringList{changedLine(docs, "a.txt", 2),
                                           changedLine(docs, "c.htm", 1),
                                           changedLine(docs, "d.asp", 1), count(3)}
                            << QStringList() << 0
                            << QStringList{"docs/a.txt", "docs/c.htm", "docs/d.asp"} << true;
    QTest::newRow("folder, filter")
        << QStringList{"--filter"} + find + QStringList{docs}
        << QStringList{changedLine(docs, "c.htm", 1), changedLine(docs, "d.asp", 1), count(2)}
        << QStringList() << 0 << QStringList{"docs/c.htm", "docs/d.asp"} << true;
    QTest::newRow("no back-up") << find + QStringList{"--no-backup", docs}
                                << QStringList{changedLine(docs, "a.txt", 2),
                                               changedLine(docs, "c.htm", 1),
                                               changedLine(docs, "d.asp", 1), count(3)}
                                << QStringList() << 0
                                << QStringList{"docs/a.txt", "docs/c.htm", "docs/d.asp"} << false;
    // Files stand for themselves, hidden or not, and not through the filter; one run a folder,
    // the folders in the order they first come.
    QTest::newRow("files in two folders")
        << QStringList{"--filter"} + find +
               QStringList{"docs/.hidden.txt", "more/f.txt", "docs/b.txt", "docs/a.txt",
                           "docs/.hidden.txt"}
        << QStringList{changedLine(docs, ".hidden.txt", 1), changedLine(docs, "a.txt", 2),
                       changedLine(QStringLiteral("more"), "f.txt", 2), count(3)}
        << QStringList() << 0 << QStringList{"docs/.hidden.txt", "docs/a.txt", "more/f.txt"}
        << true;
    QTest::newRow("nothing to change")
        << QStringList{"--find", "qqq", "--replace", "xyz", docs, "more"} << QStringList{count(0)}
        << QStringList() << 0 << QStringList() << false;
    // Either alone makes the status 1.
    QTest::newRow("a skip") << find + QStringList{"mixed/h.bin", "mixed/g.txt"}
                            << QStringList{changedLine(mixed, "g.txt", 1), count(1)}
                            << QStringList{shown(mixed, "h.bin") +
                                           QStringLiteral("：含有 NUL 字节，不是文本文件")}
                            << 1 << QStringList{"mixed/g.txt"} << true;
    QTest::newRow("a failure") << find + QStringList{"mixed/i.txt"} << QStringList{count(0)}
                               << QStringList{shown(mixed, "i.txt") +
                                              QStringLiteral("：文件是只读的")}
                               << 1 << QStringList() << false;
    QTest::newRow("a skip and a failure")
        << find + QStringList{mixed} << QStringList{changedLine(mixed, "g.txt", 1), count(1)}
        << QStringList{shown(mixed, "h.bin") + QStringLiteral("：含有 NUL 字节，不是文本文件"),
                       shown(mixed, "i.txt") + QStringLiteral("：文件是只读的")}
        << 1 << QStringList{"mixed/g.txt"} << true;
    if (m_drop) {
        // Nobody may not write root's file: the system's own words say so.
        QTest::newRow("another user's file")
            << find + QStringList{"theirs/j.txt", "more"}
            << QStringList{changedLine(QStringLiteral("more"), "f.txt", 2), count(1)}
            << QStringList{shown(QStringLiteral("theirs"), "j.txt") +
                           QStringLiteral("：文件是只读的（Permission denied）")}
            << 1 << QStringList{"more/f.txt"} << true;
    }
}

void CommandLineTest::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(int, status);
    QFETCH(QStringList, changed);
    QFETCH(bool, backedUp);

    const Finished finished = run(arguments);
    QVERIFY(!finished.crashed);
    QCOMPARE(finished.out, out);
    QCOMPARE(finished.err, err);
    QCOMPARE(finished.status, status);
    for (const Fixture &fixture : fixtures()) {
        const QString name = QString::fromUtf8(fixture.path);
        const QString path = workPath(name);
        const bool wasChanged = changed.contains(name);
        QCOMPARE(readBytes(path), wasChanged ? fixture.after : fixture.before);
        const QString backup =
            QFileInfo(path).path() + QStringLiteral("/bak/") + QFileInfo(path).fileName();
        if (wasChanged && backedUp)
            QCOMPARE(readBytes(backup), fixture.before);
        else
            QVERIFY2(!QFileInfo::exists(backup), qPrintable(backup));
        QCOMPARE(testfiles::temporaryFiles(QFileInfo(path).path()), QStringList());
    }
}

void CommandLineTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("err");

    const auto error = [](const QString &what) {
        return QStringList{QStringLiteral("zembrit：") + what, usageHint};
    };
    QTest::newRow("unknown option")
        << QStringList{"--find", "abc", "--replace", "x", "--backup", "docs"}
        << error(QStringLiteral("未知的选项：--backup"));
    QTest::newRow("unknown short option")
        << QStringList{"-x", "--find", "abc", "--replace", "x", "docs"}
        << error(QStringLiteral("未知的选项：-x"));
    QTest::newRow("no find text") << QStringList{"--replace", "x", "docs"}
                                  << error(QStringLiteral("没有要查找的文本（--find 文本）"));
    QTest::newRow("find text of spaces")
        << QStringList{"--find", "   ", "--replace", "x", "docs"}
        << error(QStringLiteral("没有要查找的文本（--find 文本）"));
    QTest::newRow("no replacement")
        << QStringList{"--find", "abc", "docs"}
        << error(QStringLiteral("没有替换为的文本（--replace 文本；替换为空时写 --replace \"\"）"));
    QTest::newRow("find text missing at the end")
        << QStringList{"docs", "--replace", "x", "--find"}
        << error(QStringLiteral("选项 --find 后面缺少文本"));
    QTest::newRow("find text twice")
        << QStringList{"--find", "abc", "--find", "def", "--replace", "x", "docs"}
        << error(QStringLiteral("选项 --find 只能给出一次"));
    QTest::newRow("line end in the find text")
        << QStringList{"--find", "abc\ndef", "--replace", "x", "docs"}
        << error(QStringLiteral(
               "查找内容不能包含换行：文件是逐行查找的，含有换行的内容永远找不到。"));
    QTest::newRow("line end in the replacement")
        << QStringList{"--find", "abc", "--replace", "x\r\ny", "docs"}
        << error(QStringLiteral("替换为的内容不能包含换行。"));
    QTest::newRow("no path") << QStringList{"--find", "abc", "--replace", "x"}
                             << error(QStringLiteral("没有给出要替换的文件或文件夹"));
    QTest::newRow("undo of two folders")
        << QStringList{"--undo", "docs", "more"}
        << error(QStringLiteral("--undo 只接受一个文件夹，不能与其他选项一起使用"));
    QTest::newRow("undo with a find text")
        << QStringList{"--undo", "--find", "abc", "docs"}
        << error(QStringLiteral("--undo 只接受一个文件夹，不能与其他选项一起使用"));
    QTest::newRow("undo of a file")
        << QStringList{"--undo", "docs/a.txt"}
        << error(QStringLiteral("--undo 撤销的是文件夹中最近一次的替换，docs/a.txt "
                                "不是文件夹"));
    QTest::newRow("undo of nothing")
        << QStringList{"--undo", "gone"} << error(QStringLiteral("找不到文件或文件夹：gone"));
    QTest::newRow("-0 without a list")
        << QStringList{"--find", "abc", "--replace", "x", "-0", "docs"}
        << error(QStringLiteral("选项 -0 只能与 --files-from 一起使用"));
    QTest::newRow("list that is not there")
        << QStringList{"--find", "abc", "--replace", "x", "--files-from", "gone.list"}
        << error(QStringLiteral("无法读取文件列表 gone.list：") + testsystem::notFoundReason());
    // Every missing one is named, and the folder that is there is not touched either.
    QTest::newRow("missing paths")
        << QStringList{"--find", "abc", "--replace", "x", "gone", "docs", "docs/gone.txt"}
        << error(QStringLiteral("找不到文件或文件夹：gone")) +
               error(QStringLiteral("找不到文件或文件夹：docs/gone.txt"));
}

void CommandLineTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, err);

    const Finished finished = run(arguments);
    QVERIFY(!finished.crashed);
    QCOMPARE(finished.err, err);
    QCOMPARE(finished.out, QStringList());
    QCOMPARE(finished.status, 2);
    for (const Fixture &fixture : fixtures())
        QCOMPARE(readBytes(workPath(QString::fromUtf8(fixture.path))), fixture.before);
    QVERIFY(!QFileInfo::exists(workPath(QStringLiteral("docs/bak"))));
}

void CommandLineTest::helpAndVersion()
{
    Finished finished = run({QStringLiteral("--version")});
    // The name and version line first, as scripts read it, then the licence as GNU prints it.
    QCOMPARE(
        finished.out,
        QStringList({QStringLiteral("zembrit 1.0.0.2"),
                     QStringLiteral("Copyright (C) 2026 Zembrit 开发组"),
                     QStringLiteral("License GPLv3+: GNU GPL version 3 or later "
                                    "<https://gnu.org/licenses/gpl.html>."),
                     QStringLiteral("This is free software: you are free to change and "
                                    "redistribute it."),
                     QStringLiteral("There is NO WARRANTY, to the extent permitted by law.")}));
    QCOMPARE(finished.err, QStringList());
    QCOMPARE(finished.status, 0);

    // Help is asked for whatever else the line holds, and touches nothing.
    finished = run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--help"),
                    QStringLiteral("docs")});
    QCOMPARE(finished.status, 0);
    QCOMPARE(finished.err, QStringList());
    QVERIFY(finished.out.size() > 10);
    QCOMPARE(finished.out.first(),
             QStringLiteral("用法：zembrit --find 文本 --replace 文本 [选项] 路径..."));
    // Each option has its line.
    for (const char *option :
         {"--find", "--replace", "--no-backup", "--filter", "--dry-run", "--keep-times",
          "--files-from", "-0, --null", "--undo", "-h, --help", "--version"}) {
        const QRegularExpression line(QStringLiteral("^  ") + QLatin1String(option) + u' ');
        QVERIFY2(finished.out.filter(line).size() == 1, option);
    }
    QCOMPARE(readBytes(workPath(QStringLiteral("docs/a.txt"))), fixtures().first().before);
    QCOMPARE(run({QStringLiteral("-h")}).out, finished.out);
}

void CommandLineTest::stopRequestLeavesTheFileAsItWas_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
#ifndef Q_OS_WIN
    QTest::newRow("SIGHUP, a closed terminal") << int(SIGHUP) << 129;
#endif
}

void CommandLineTest::stopRequestLeavesTheFileAsItWas()
{
#ifdef Q_OS_WIN
    QSKIP("Ctrl+C reaches a program through its console, which a test run under wine has not");
#else
    QFETCH(int, signal);
    QFETCH(int, status);

    // A file big enough that the run is still writing it when the signal comes, between two
    // small ones.
    const QString folder = QStringLiteral("big");
    QVERIFY(QDir().mkdir(workPath(folder)));
    giveToRunner(workPath(folder));
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += "abc 0123456789 abcdefghijklmnopqrstuvwxyz 0123456789 ABCDEFG.\n";
    {
        QFile big(workPath(QStringLiteral("big/b.txt")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        for (int i = 0; i < 256; ++i)
            QCOMPARE(big.write(block), block.size());
    }
    QVERIFY(writeBytes(workPath(QStringLiteral("big/a.txt")), "abc\n"));
    QVERIFY(writeBytes(workPath(QStringLiteral("big/c.txt")), "abc\n"));
    for (const char *name : {"big/a.txt", "big/b.txt", "big/c.txt"})
        giveToRunner(workPath(QString::fromUtf8(name)));
    const QByteArray bigHash = sha256(workPath(QStringLiteral("big/b.txt")));

    QProcess *process = start({QStringLiteral("--find"), QStringLiteral("abc"),
                               QStringLiteral("--replace"), QStringLiteral("x"), folder});
    QVERIFY(process->waitForStarted());
    // The signal comes once the new content of the big file is being written: what the program
    // has written so far is counted by the system.
    const QString io = QStringLiteral("/proc/%1/io").arg(process->processId());
    QElapsedTimer waited;
    waited.start();
    qint64 written = 0;
    while (written < 16 * 1024 * 1024 && process->state() == QProcess::Running &&
           waited.elapsed() < 60000) {
        QFile file(io);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("wchar: "))
                    written = line.mid(7).toLongLong();
            }
        }
        QThread::usleep(200);
    }
    QVERIFY2(written >= 16 * 1024 * 1024, "the run ended before the big file was being written");
    QVERIFY(::kill(pid_t(process->processId()), signal) == 0);
    QVERIFY(process->waitForFinished(60000));

    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), status);
    QCOMPARE(lines(process->readAllStandardOutput()),
             (QStringList{changedLine(folder, "a.txt", 1), count(1)}));
    QCOMPARE(lines(process->readAllStandardError()),
             (QStringList{shown(folder, "b.txt") + QStringLiteral("：替换被中止，文件保持原样"),
                          QStringLiteral("替换被中止，其余的文件没有处理")}));
    QCOMPARE(readBytes(workPath(QStringLiteral("big/a.txt"))), QByteArray("x\r\n"));
    QCOMPARE(sha256(workPath(QStringLiteral("big/b.txt"))), bigHash);
    QCOMPARE(readBytes(workPath(QStringLiteral("big/c.txt"))), QByteArray("abc\n"));
    // The back-up of the file done, and the record of the run that did it.
    QCOMPARE(testfiles::allEntries(workPath(QStringLiteral("big/bak"))),
             (QStringList{QStringLiteral(".zembrit-last-run"), QStringLiteral("a.txt")}));
    QCOMPARE(testfiles::temporaryFiles(workPath(folder)), QStringList());
#endif
}

// Two runs over one folder at once, each with its own change: every file ends with both, or is
// listed by the run whose change it lacks. Each run locks a file from its reading to its
// rename, so the second reads what the first wrote.
void CommandLineTest::twoRunsAtOnceLoseNoChange_data()
{
    QTest::addColumn<bool>("fooFirst");
    QTest::addColumn<bool>("fuse"); // on a FUSE folder, whose attributes the system caches
    QTest::newRow("foo's run first") << true << false;
    QTest::newRow("bar's run first") << false << false;
    QTest::newRow("FUSE folder, foo's run first") << true << true;
    QTest::newRow("FUSE folder, bar's run first") << false << true;
}

void CommandLineTest::twoRunsAtOnceLoseNoChange()
{
    QFETCH(bool, fooFirst);
    QFETCH(bool, fuse);
#ifdef Q_OS_WIN
    const int files = 300; // wine starts and works slower
#else
    const int files = fuse ? 1000 : 3000;
#endif
    QString reason;
    if (fuse && !mountFuseFolder(QStringLiteral("fuse"), reason))
        QSKIP(qPrintable(reason));
    const QString folder = fuse ? QStringLiteral("fuse/many") : QStringLiteral("many");
    QVERIFY(QDir().mkdir(workPath(folder)));
    giveToRunner(workPath(folder));
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << QStringLiteral("f%1.txt").arg(i, 4, 10, QChar(u'0'));
        const QString file = workPath(folder + u'/' + names.last());
        QVERIFY(writeBytes(file, "foo bar\n"));
        giveToRunner(file);
    }
    const QStringList fooRun = {QStringLiteral("--find"), QStringLiteral("foo"),
                                QStringLiteral("--replace"), QStringLiteral("AAA"), folder};
    const QStringList barRun = {QStringLiteral("--find"), QStringLiteral("bar"),
                                QStringLiteral("--replace"), QStringLiteral("BBB"), folder};
    std::unique_ptr<QProcess> first = startAnother(fooFirst ? fooRun : barRun);
    std::unique_ptr<QProcess> second = startAnother(fooFirst ? barRun : fooRun);
    QVERIFY(first->waitForFinished(300000));
    QVERIFY(second->waitForFinished(300000));
    QProcess &foo = fooFirst ? *first : *second;
    QProcess &bar = fooFirst ? *second : *first;
    const QStringList fooErr = lines(foo.readAllStandardError());
    const QStringList barErr = lines(bar.readAllStandardError());
    const QStringList fooOut = lines(foo.readAllStandardOutput());
    const QStringList barOut = lines(bar.readAllStandardOutput());
    const auto listed = [&](const QStringList &err, const QString &name) {
        return !err.filter(shown(folder, name) + QStringLiteral("：")).isEmpty();
    };
    int withFoo = 0;
    int withBar = 0;
    for (const QString &name : std::as_const(names)) {
        const QByteArray content = readBytes(workPath(folder + u'/' + name));
        const bool a = content.startsWith("AAA ");
        const bool b = content.contains(" BBB");
        QVERIFY2(content == (a ? "AAA" : "foo") + QByteArray(b ? " BBB" : " bar") +
                                (a || b ? "\r\n" : "\n"),
                 content.constData());
        QVERIFY2(a || listed(fooErr, name), qPrintable(name + QStringLiteral(": AAA lost")));
        QVERIFY2(b || listed(barErr, name), qPrintable(name + QStringLiteral(": BBB lost")));
        withFoo += a;
        withBar += b;
    }
    // Each run counts exactly the files that hold its change.
    QCOMPARE(fooOut.last(), count(withFoo));
    QCOMPARE(barOut.last(), count(withBar));
    if (fuse) {
        // Where the system caches names and attributes, a run may read a file the other has
        // just replaced, and then lists it (the check before its rename reads it afresh).
        qInfo("FUSE folder: %d of %d files listed by the run whose change they lack",
              int(fooErr.size() + barErr.size()), files);
        return;
    }
    // Locked, neither run has a reason to give up a file.
    QVERIFY2(fooErr.isEmpty(), qPrintable(fooErr.mid(0, 5).join(u'\n')));
    QVERIFY2(barErr.isEmpty(), qPrintable(barErr.mid(0, 5).join(u'\n')));
    QCOMPARE(withFoo, files);
    QCOMPARE(withBar, files);
    QCOMPARE(foo.exitCode(), 0);
    QCOMPARE(bar.exitCode(), 0);
}

void CommandLineTest::writerHoldingTheFileOpenLosesNothing_data()
{
    QTest::addColumn<bool>("fuse");
    QTest::newRow("local folder") << false;
    QTest::newRow("FUSE folder") << true;
}

// A program that keeps a log open and writes to it: a run does not put a new file in its place,
// where every later line would go to the old one; the file is listed and every line stays.
void CommandLineTest::writerHoldingTheFileOpenLosesNothing()
{
#ifdef Q_OS_WIN
    QSKIP("a shell writer is POSIX's; on Windows the rename over a file held open for writing "
          "fails and is listed (tst_replaceconcurrency)");
#else
    QFETCH(bool, fuse);
    QString reason;
    if (fuse && !mountFuseFolder(QStringLiteral("fuse"), reason))
        QSKIP(qPrintable(reason));
    const QString name = fuse ? QStringLiteral("fuse/log.txt") : QStringLiteral("log.txt");
    const QString log = workPath(name);
    QVERIFY(writeBytes(log, "start foo\n"));
    giveToRunner(log);
    constexpr int lineCount = 150;
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 3>>\"$1\"; i=0; while [ $i -lt %1 ]; do "
                                 "echo \"line $i foo\" >&3; i=$((i+1)); sleep 0.01; done")
                      .arg(lineCount),
                  QStringLiteral("sh"), log});
    QVERIFY(writer.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (readBytes(log).count('\n') < 10 && waited.elapsed() < 30000)
        QThread::msleep(10);
    const Finished finished =
        run({QStringLiteral("--no-backup"), QStringLiteral("--find"), QStringLiteral("foo"),
             QStringLiteral("--replace"), QStringLiteral("bar"), name});
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(finished.status, 1);
    // Listed as held open, or, where the writer's line came between the run's reading and its
    // check of the file, as changed during the run: left as the writer has it either way.
    const QStringList heldOpen{
        QDir::toNativeSeparators(name) +
        QStringLiteral("：另一个程序正打开此文件写入，为免丢失它写入的内容，未替换")};
    const QStringList changedMeanwhile{
        QDir::toNativeSeparators(name) +
        QStringLiteral("：在替换期间已被其他程序修改、移动或删除，未替换")};
    QVERIFY2(finished.err == heldOpen || finished.err == changedMeanwhile,
             qPrintable(finished.err.join(u'\n')));
    QCOMPARE(finished.out, QStringList{count(0)});
    QByteArray expected = "start foo\n";
    for (int i = 0; i < lineCount; ++i)
        expected += "line " + QByteArray::number(i) + " foo\n";
    QCOMPARE(readBytes(log), expected);
#endif
}

void CommandLineTest::oneFileByTwoNamesReplacedOnce_data()
{
    QTest::addColumn<QString>("second");    // how the second name is made
    QTest::addColumn<QStringList>("paths"); // what the run is given
    QTest::addColumn<QStringList>("err");
    // foofoo still holds the find text: the second name's new content would change again.
    QTest::addColumn<QString>("replacement");
    QTest::newRow("a symbolic link beside it")
        << "link" << QStringList{"e"}
        << QStringList{shown("e", "l.txt") + QStringLiteral("：与 a.txt 是同一个文件，已替换过")}
        << "foofoo";
    QTest::newRow("a hard link beside it")
        << "hard" << QStringList{"e"}
        << QStringList{shown("e", "l.txt") + QStringLiteral("：与 a.txt 是同一个文件，已替换过")}
        << "foofoo";
    // "@": the first name's full path, as the first run had it.
    QTest::newRow("its folder named twice, through a link")
        << "folder" << QStringList{"e", "el"}
        << QStringList{shown("el", "a.txt") + QStringLiteral("：与 @ 是同一个文件，已替换过")}
        << "foofoo";
    // The new content holds no match: read under the second name it would stay as it is, and
    // is still said to be the same file.
    QTest::newRow("its folder named twice, the new content without a match")
        << "folder" << QStringList{"e", "el"}
        << QStringList{shown("el", "a.txt") + QStringLiteral("：与 @ 是同一个文件，已替换过")}
        << "baz";
}

// One file reached by two names is replaced once, and its back-up is its old content, never the
// run's own new one.
void CommandLineTest::oneFileByTwoNamesReplacedOnce()
{
#ifdef Q_OS_WIN
    QSKIP("symbolic links need a privilege on Windows");
#else
    QFETCH(QString, second);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, err);
    QFETCH(QString, replacement);
    for (QString &line : err)
        line.replace(u'@', QDir::toNativeSeparators(workPath(QStringLiteral("e/a.txt"))));
    QVERIFY(QDir().mkdir(workPath(QStringLiteral("e"))));
    giveToRunner(workPath(QStringLiteral("e")));
    const QString a = workPath(QStringLiteral("e/a.txt"));
    QVERIFY(writeBytes(a, "foo bar\n"));
    giveToRunner(a);
    if (second == QStringLiteral("link"))
        QVERIFY(QFile::link(QStringLiteral("a.txt"), workPath(QStringLiteral("e/l.txt"))));
    else if (second == QStringLiteral("hard"))
        QVERIFY(testsystem::hardLink(a, workPath(QStringLiteral("e/l.txt"))));
    else
        QVERIFY(QFile::link(QStringLiteral("e"), workPath(QStringLiteral("el"))));
    const Finished finished = run(QStringList{QStringLiteral("--find"), QStringLiteral("foo"),
                                              QStringLiteral("--replace"), replacement} +
                                  paths);
    QCOMPARE(finished.err, err);
    QCOMPARE(finished.out,
             (QStringList{changedLine(QStringLiteral("e"), QStringLiteral("a.txt"), 1), count(1)}));
    QCOMPARE(finished.status, 1);
    QCOMPARE(readBytes(a), replacement.toUtf8() + " bar\r\n");
    QCOMPARE(readBytes(workPath(QStringLiteral("e/bak/a.txt"))), QByteArray("foo bar\n"));
    QVERIFY(!QFileInfo::exists(workPath(QStringLiteral("e/bak/l.txt"))));
#endif
}

// Started in a folder whose name holds a byte that is no UTF-8, beside a folder whose name is
// that byte read as U+FFFD: the run works in its own folder, never in the look-alike.
void CommandLineTest::workingFolderWithAStrayByte()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: no stray bytes");
#else
    const QByteArray work = QFile::encodeName(m_work->path());
    for (const QByteArray &folder : {QByteArray("d\xFF"), QByteArray("d\xEF\xBF\xBD")}) {
        const QByteArray docs = work + '/' + folder + "/docs";
        QVERIFY(::mkdir((work + '/' + folder).constData(), 0755) == 0);
        QVERIFY(::mkdir(docs.constData(), 0755) == 0);
        const int fd = ::open((docs + "/a.txt").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc\n", 4), ssize_t(4));
        QCOMPARE(::close(fd), 0);
        for (const QByteArray &path : {work + '/' + folder, docs, docs + "/a.txt"})
            if (m_drop)
                QVERIFY(::chown(path.constData(), testsystem::nobody, testsystem::nobody) == 0);
    }
    std::unique_ptr<QProcess> process = startAnother(
        {QStringLiteral("--no-backup"), QStringLiteral("--find"), QStringLiteral("abc"),
         QStringLiteral("--replace"), QStringLiteral("x"), QStringLiteral("docs")},
        work + "/d\xFF");
    QVERIFY(process->waitForFinished(60000));
    QCOMPARE(lines(process->readAllStandardError()), QStringList());
    QCOMPARE(process->exitCode(), 0);
    const auto content = [&](const QByteArray &folder) {
        const int fd = ::open((work + '/' + folder + "/docs/a.txt").constData(), O_RDONLY);
        if (fd < 0)
            return QByteArray("<unreadable>");
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return QByteArray(buffer, got < 0 ? 0 : int(got));
    };
    QCOMPARE(content("d\xFF"), QByteArray("x\r\n"));
    QCOMPARE(content("d\xEF\xBF\xBD"), QByteArray("abc\n"));
#endif
}

// A name holding a line end or ESC is written with escapes: one name never splits a line or
// reaches the terminal as a command.
void CommandLineTest::namesWithControlCharactersEscaped()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names hold no control characters");
#else
    QVERIFY(QDir().mkdir(workPath(QStringLiteral("odd"))));
    giveToRunner(workPath(QStringLiteral("odd")));
    for (const char *name : {"a\nb.txt", "c\x1b[31m.txt", "d\\e.bin"}) {
        const QString file = workPath(QStringLiteral("odd/") + QString::fromUtf8(name));
        QVERIFY(writeBytes(file, QByteArray(name).endsWith(".bin") ? bytes("abc\0") : "abc\n"));
        giveToRunner(file);
    }
    const Finished finished =
        run({QStringLiteral("--find"), QStringLiteral("abc"), QStringLiteral("--replace"),
             QStringLiteral("x"), QStringLiteral("odd")});
    QCOMPARE(finished.out,
             (QStringList{changedLine(QStringLiteral("odd"), QStringLiteral("a\\nb.txt"), 1),
                          changedLine(QStringLiteral("odd"), QStringLiteral("c\\033[31m.txt"), 1),
                          count(2)}));
    QCOMPARE(finished.err, QStringList{shown(QStringLiteral("odd"), QStringLiteral("d\\\\e.bin")) +
                                       QStringLiteral("：含有 NUL 字节，不是文本文件")});
#endif
}

// `zembrit ... | head -1`: the reader goes away after a line; the run ends as Ctrl+C ends it,
// with the status of a closed pipe, and every file is old or new, whole.
void CommandLineTest::closedOutputEndsTheRunLikeCtrlC()
{
#ifdef Q_OS_WIN
    QSKIP("a closed pipe is POSIX's signal");
#else
    const QString folder = QStringLiteral("piped");
    QVERIFY(QDir().mkdir(workPath(folder)));
    giveToRunner(workPath(folder));
    constexpr int files = 2000;
    for (int i = 0; i < files; ++i) {
        const QString file =
            workPath(folder + QStringLiteral("/f%1.txt").arg(i, 4, 10, QChar(u'0')));
        QVERIFY(writeBytes(file, "abc\n"));
        giveToRunner(file);
    }
    // As a shell runs it; the status is the program's.
    std::unique_ptr<QProcess> shell = startAnother(
        {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | head -n 1; exit ${PIPESTATUS[0]}"),
         m_program, QStringLiteral("--no-backup"), QStringLiteral("--find"), QStringLiteral("abc"),
         QStringLiteral("--replace"), QStringLiteral("x"), folder},
        {}, QStringLiteral("/bin/bash"));
    QProcess *process = shell.get();
    QVERIFY(process->waitForFinished(60000));
    QCOMPARE(lines(process->readAllStandardOutput()).size(), 1);
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 141);
    int changed = 0;
    for (int i = 0; i < files; ++i) {
        const QByteArray content =
            readBytes(workPath(folder + QStringLiteral("/f%1.txt").arg(i, 4, 10, QChar(u'0'))));
        QVERIFY2(content == "abc\n" || content == "x\r\n", content.constData());
        changed += content == "x\r\n";
    }
    QVERIFY2(changed < files, "the run went on after its reader had gone");
    QVERIFY(lines(process->readAllStandardError())
                .contains(QStringLiteral("替换被中止，其余的文件没有处理")));
#endif
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
