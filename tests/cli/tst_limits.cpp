// The built program under the limits a shared server, a container or a careful administrator
// sets (threads, memory, descriptors, file size), and at the edges of what a folder holds
// (files the system makes up as they are read, paths past PATH_MAX, a filter list that is no
// filter list). Each run is a child process that sets its limits and, when the tests run as
// root, drops to an unprivileged user of this test's own first, as root is not held to them:
// a user no other process has, so that a limit on a user's processes counts the run's alone.
#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testfiles::readBytes;
using testfiles::writeBytes;

namespace
{

// How long a run may take before it counts as hung: a run of these folders takes a second.
constexpr int hangMilliseconds = 20000;

const QString outOfMemoryText =
    QStringLiteral("内存不足，替换已停止：正在替换的文件保持原样，其余的文件没有处理");

using Limit = std::pair<int, rlim_t>; // a resource of setrlimit and its bound

struct Finished {
    bool hung = false;
    bool crashed = false;
    int status = -1;
    QStringList out;
    QStringList err;
};

QStringList lines(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString count(int files)
{
    return QStringLiteral("共替换了  %1 个文件的内容！").arg(files);
}

// Makes the folders of path one below the other, each by a call relative to the one before,
// and gives them to the user; false when one cannot be made. The path may pass PATH_MAX.
bool makeDeepFolders(const QByteArray &path, uint owner)
{
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty())
            continue;
        ::mkdirat(folder, name.constData(), 0755);
        if (owner != 0)
            ::fchownat(folder, name.constData(), owner, owner, AT_SYMLINK_NOFOLLOW);
        const int next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        if (next < 0)
            return false;
        folder = next;
    }
    ::close(folder);
    return true;
}

// A descriptor of a folder at a path that may pass PATH_MAX, opened a component at a time; -1
// where one cannot be opened.
int openDeepFolder(const QByteArray &folder)
{
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &part : folder.split('/')) {
        if (part.isEmpty() || at < 0)
            continue;
        const int next = ::openat(at, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    return at;
}

// The bytes of the file at a path that may pass PATH_MAX, or "<unreadable>".
QByteArray readDeep(const QByteArray &folder, const char *name)
{
    const int at = openDeepFolder(folder);
    if (at < 0)
        return "<unreadable>";
    const int file = ::openat(at, name, O_RDONLY | O_CLOEXEC);
    ::close(at);
    if (file < 0)
        return "<unreadable>";
    QByteArray bytes(4096, '\0');
    const ssize_t got = ::read(file, bytes.data(), size_t(bytes.size()));
    ::close(file);
    return got < 0 ? QByteArray("<unreadable>") : bytes.left(got);
}

bool writeDeep(const QByteArray &folder, const char *name, const QByteArray &content, uint owner)
{
    const int at = openDeepFolder(folder);
    if (at < 0)
        return false;
    const int file = ::openat(at, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (owner != 0)
        ::fchownat(at, name, owner, owner, 0);
    ::close(at);
    if (file < 0)
        return false;
    const bool written =
        ::write(file, content.constData(), size_t(content.size())) == ssize_t(content.size());
    ::close(file);
    return written;
}

} // namespace

class LimitsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fewThreadsOrLittleMemory_data();
    void fewThreadsOrLittleMemory();
    void fewDescriptors_data();
    void fewDescriptors();
    void fileSizeLimitFailsTheFileAlone();
    void generatedFileListed();
    void filterListBounded_data();
    void filterListBounded();
    void dryRunMakesNoFilterList();
    void pathPastPathMax_data();
    void pathPastPathMax();
    void messagesChineseWhateverTheLocale_data();
    void messagesChineseWhateverTheLocale();

private:
    // The program with the arguments, under the limits, in the working folder (walked a folder
    // at a time, so it may pass PATH_MAX); as nobody when the tests run as root.
    Finished run(const QStringList &arguments, const std::vector<Limit> &limits = {},
                 const QByteArray &workingFolder = {}, const QString &locale = {});
    // A folder of the work folder holding files f1.txt … with "abc" in each, the run's user's.
    QString manyFiles(const QString &name, int files);
    void giveToRunner(const QString &path);

    uint m_runner = 0;    // nobody when the tests run as root
    QTemporaryDir m_home; // the program and its filter list file
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_work;
};

void LimitsTest::initTestCase()
{
    if (testsystem::isRoot())
        m_runner = 3000000 + uint(QCoreApplication::applicationPid() % 1000000);
    QVERIFY(m_home.isValid());
    m_program = m_home.filePath(QStringLiteral("zembrit"));
    QVERIFY(QFile::copy(QStringLiteral(PROGRAM), m_program));
    QVERIFY(QFile::setPermissions(m_home.path(), QFile::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(m_program, QFile::Permissions(0x7755)));
}

void LimitsTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    giveToRunner(m_work->path());
    QFile::remove(m_home.filePath(QStringLiteral("zembrit.dat")));
}

// rm walks the folders a step at a time, where QTemporaryDir's removal stops at PATH_MAX.
void LimitsTest::cleanup()
{
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_work->path()});
}

void LimitsTest::giveToRunner(const QString &path)
{
    if (m_runner != 0)
        QVERIFY(testsystem::setOwner(path, m_runner, m_runner));
}

QString LimitsTest::manyFiles(const QString &name, int files)
{
    const QString folder = m_work->filePath(name);
    QDir().mkdir(folder);
    giveToRunner(folder);
    for (int i = 1; i <= files; ++i) {
        const QString path = folder + QStringLiteral("/f%1.txt").arg(i);
        writeBytes(path, "abc\n");
        giveToRunner(path);
    }
    return folder;
}

Finished LimitsTest::run(const QStringList &arguments, const std::vector<Limit> &limits,
                         const QByteArray &workingFolder, const QString &locale)
{
    QProcess process;
    if (!locale.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.insert(QLatin1String(name), locale);
        process.setProcessEnvironment(environment);
    }
    if (workingFolder.isEmpty())
        process.setWorkingDirectory(m_work->path());
    const uint runner = m_runner;
    process.setChildProcessModifier([limits, workingFolder, runner] {
        if (!workingFolder.isEmpty()) {
            int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            for (const QByteArray &part : workingFolder.split('/')) {
                if (part.isEmpty())
                    continue;
                const int next = ::openat(at, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ::close(at);
                at = next;
            }
            if (at < 0 || ::fchdir(at) != 0)
                ::_exit(125);
            ::close(at);
        }
        for (const auto &[resource, bound] : limits) {
            const rlimit limit{bound, bound};
            if (::setrlimit(resource, &limit) != 0)
                ::_exit(124);
        }
        if (runner != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(runner) != 0 || ::setuid(runner) != 0))
            ::_exit(126);
        // A run that outlives a killed test goes with it (set last: a change of user clears it).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start(m_program, arguments);
    Finished finished;
    if (!process.waitForStarted()) {
        finished.crashed = true;
        return finished;
    }
    if (!process.waitForFinished(hangMilliseconds)) {
        finished.hung = true;
        process.kill();
        process.waitForFinished();
    }
    finished.crashed = !finished.hung && process.exitStatus() != QProcess::NormalExit;
    finished.status = process.exitCode();
    finished.out = lines(process.readAllStandardOutput());
    finished.err = lines(process.readAllStandardError());
    return finished;
}

// Threads short (ulimit -u, as a user who is held to it) or memory short (ulimit -v, which the
// threads' stacks take from too): every file done on the threads that did start, or the run
// stops with a message; never a hang, never a crash, every file old or new.
void LimitsTest::fewThreadsOrLittleMemory_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("mayRunOutOfMemory");
    if (testsystem::isRoot()) {
        for (const qint64 threads : {4, 16, 56})
            QTest::addRow("ulimit -u %lld", threads) << int(RLIMIT_NPROC) << threads << false;
    }
    for (const qint64 megabytes : {100, 200, 400, 1000})
        QTest::addRow("ulimit -v %lld MB", megabytes)
            << int(RLIMIT_AS) << megabytes * 1000 * 1000 << true;
}

void LimitsTest::fewThreadsOrLittleMemory()
{
    QFETCH(int, resource);
    QFETCH(qint64, bound);
    QFETCH(bool, mayRunOutOfMemory);
    const QString folder = manyFiles(QStringLiteral("many"), 300);
    const Finished finished = run({QStringLiteral("--find"), QStringLiteral("abc"),
                                   QStringLiteral("--replace"), QStringLiteral("xyz"), folder},
                                  {{resource, rlim_t(bound)}});
    QVERIFY2(!finished.hung, "the run hung");
    QVERIFY2(!finished.crashed, qPrintable(finished.err.join(u'\n')));
    int changed = 0;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray content = readBytes(folder + QStringLiteral("/f%1.txt").arg(i));
        QVERIFY2(content == "abc\n" || content == "xyz\r\n", content.constData());
        changed += content == "xyz\r\n";
    }
    if (mayRunOutOfMemory && finished.status == 1) {
        QCOMPARE(finished.err.value(finished.err.size() - 1), outOfMemoryText);
        QCOMPARE(finished.out.value(finished.out.size() - 1), count(changed));
        return;
    }
    QCOMPARE(finished.status, 0);
    QCOMPARE(finished.err, QStringList());
    QCOMPARE(changed, 300);
    QCOMPARE(finished.out.size(), 301);
    QCOMPARE(finished.out.last(), count(300));
}

// Descriptors short (ulimit -n): the run holds a few whatever the file count, and all are done.
void LimitsTest::fewDescriptors_data()
{
    QTest::addColumn<qint64>("descriptors");
    QTest::addRow("ulimit -n 32") << qint64(32);
    QTest::addRow("ulimit -n 16") << qint64(16);
}

void LimitsTest::fewDescriptors()
{
    QFETCH(qint64, descriptors);
    const QString folder = manyFiles(QStringLiteral("many"), 300);
    const Finished finished = run({QStringLiteral("--find"), QStringLiteral("abc"),
                                   QStringLiteral("--replace"), QStringLiteral("xyz"), folder},
                                  {{RLIMIT_NOFILE, rlim_t(descriptors)}});
    QVERIFY2(!finished.hung, "the run hung");
    QVERIFY2(!finished.crashed, qPrintable(finished.err.join(u'\n')));
    QCOMPARE(finished.err, QStringList());
    QCOMPARE(finished.status, 0);
    QCOMPARE(finished.out.value(300), count(300));
    for (int i = 1; i <= 300; ++i)
        QCOMPARE(readBytes(folder + QStringLiteral("/f%1.txt").arg(i)), QByteArray("xyz\r\n"));
}

// A file past the size limit (ulimit -f) fails as on a full disk: it stays as it was and is
// listed with the system's reason, and the run goes on with the files that fit; the program
// is never killed by SIGXFSZ.
void LimitsTest::fileSizeLimitFailsTheFileAlone()
{
    const QString folder = m_work->filePath(QStringLiteral("sized"));
    QVERIFY(QDir().mkdir(folder));
    giveToRunner(folder);
    const QByteArray big = QByteArray("abc ").repeated(16 * 1024); // 64 KiB
    for (const auto &[name, content] :
         {std::pair{"a.txt", QByteArray("abc\n")}, std::pair{"b.txt", big},
          std::pair{"c.txt", QByteArray("abc\n")}}) {
        QVERIFY(writeBytes(folder + u'/' + QLatin1String(name), content));
        giveToRunner(folder + u'/' + QLatin1String(name));
    }
    const Finished finished = run({QStringLiteral("--find"), QStringLiteral("abc"),
                                   QStringLiteral("--replace"), QStringLiteral("x"), folder},
                                  {{RLIMIT_FSIZE, rlim_t(16 * 1024)}});
    QVERIFY2(!finished.hung, "the run hung");
    QVERIFY2(!finished.crashed, "the run was killed (SIGXFSZ)");
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.out, (QStringList{folder + QStringLiteral("/a.txt：替换了 1 处"),
                                        folder + QStringLiteral("/c.txt：替换了 1 处"), count(2)}));
    QCOMPARE(finished.err,
             QStringList{folder + QStringLiteral("/b.txt：无法写入（") +
                         QString::fromLocal8Bit(std::strerror(EFBIG)) + QStringLiteral("）")});
    QCOMPARE(readBytes(folder + QStringLiteral("/a.txt")), QByteArray("x\r\n"));
    QCOMPARE(readBytes(folder + QStringLiteral("/b.txt")), big);
    QCOMPARE(readBytes(folder + QStringLiteral("/c.txt")), QByteArray("x\r\n"));
    QCOMPARE(testfiles::temporaryFiles(folder), QStringList());
}

// A file that says its size is 0 yet reads as text (/proc) is listed, never "nothing to change".
void LimitsTest::generatedFileListed()
{
    const QString cpuinfo = QStringLiteral("/proc/cpuinfo");
    if (!QFile::exists(cpuinfo))
        QSKIP("no /proc/cpuinfo here");
    const Finished finished =
        run({QStringLiteral("--dry-run"), QStringLiteral("--find"), QStringLiteral("processor"),
             QStringLiteral("--replace"), QStringLiteral("CPU"), cpuinfo});
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.out, QStringList{count(0)});
    QCOMPARE(finished.err,
             (QStringList{cpuinfo + QStringLiteral("：是系统生成的伪文件，不是普通文件"),
                          QStringLiteral("试运行：没有写入任何文件")}));
}

// A filter list past its bounds, or not text, is refused with the reason: no file is taken,
// and memory stays that of a run (ulimit -v 200 MB, where a list read whole took 1.5 GB).
void LimitsTest::filterListBounded_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QString tooLarge = QStringLiteral("文件超过 1024 KiB 或 10000 行，不是过滤列表");
    QTest::addRow("10 million lines") << QByteArray("1*.txt\r\n").repeated(10'000'000) << tooLarge;
    QTest::addRow("10,001 short lines") << QByteArray("1\n").repeated(10'001) << tooLarge;
    QTest::addRow("one line of 100 MB") << QByteArray(100'000'000, 'x') << tooLarge;
    QByteArray random(1024 * 1024, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    QTest::addRow("random bytes") << random << QStringLiteral("文件不是 UTF-8 文本，不是过滤列表");
}

void LimitsTest::filterListBounded()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString list = m_home.filePath(QStringLiteral("zembrit.dat"));
    QVERIFY(writeBytes(list, content));
    content.clear();
    const QString folder = manyFiles(QStringLiteral("few"), 3);
    const Finished finished =
        run({QStringLiteral("--filter"), QStringLiteral("--find"), QStringLiteral("abc"),
             QStringLiteral("--replace"), QStringLiteral("xyz"), folder},
            {{RLIMIT_AS, rlim_t(200) * 1000 * 1000}});
    QVERIFY2(!finished.crashed, qPrintable(finished.err.join(u'\n')));
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.err, QStringList{QStringLiteral("无法读取过滤文件 ") + list +
                                       QStringLiteral("：") + reason});
    QCOMPARE(readBytes(folder + QStringLiteral("/f1.txt")), QByteArray("abc\n"));
}

// A dry run writes nothing, the filter list it reads included: a missing one is read as it
// would be made.
void LimitsTest::dryRunMakesNoFilterList()
{
    const QString folder = m_work->filePath(QStringLiteral("filtered"));
    QVERIFY(QDir().mkdir(folder));
    giveToRunner(folder);
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.asp")}) {
        QVERIFY(writeBytes(folder + u'/' + name, "abc\n"));
        giveToRunner(folder + u'/' + name);
    }
    const Finished finished =
        run({QStringLiteral("--dry-run"), QStringLiteral("--filter"), QStringLiteral("--find"),
             QStringLiteral("abc"), QStringLiteral("--replace"), QStringLiteral("xyz"), folder});
    QCOMPARE(finished.status, 0);
    QCOMPARE(finished.out, (QStringList{folder + QStringLiteral("/a.txt：替换了 1 处"), count(1)}));
    QCOMPARE(testfiles::allEntries(m_home.path()), QStringList{QStringLiteral("zembrit")});
    QCOMPARE(testfiles::allEntries(folder),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.asp")}));
}

// A folder deeper than PATH_MAX, named by its absolute path or as the working folder of a
// relative name: the file in it is changed like any other.
void LimitsTest::pathPastPathMax_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addRow("absolute path") << false;
    QTest::addRow("relative name, working folder deeper than PATH_MAX") << true;
}

void LimitsTest::pathPastPathMax()
{
    QFETCH(bool, relative);
    QByteArray deep = QFile::encodeName(m_work->path());
    while (deep.size() <= PATH_MAX + 100)
        deep += '/' + QByteArray(200, 'd');
    QVERIFY(makeDeepFolders(deep, m_runner));
    QVERIFY(writeDeep(deep, "name.txt", "abc\n", m_runner));
    const QString path = relative ? QStringLiteral("name.txt")
                                  : QFile::decodeName(deep) + QStringLiteral("/name.txt");
    const Finished finished = run({QStringLiteral("--find"), QStringLiteral("abc"),
                                   QStringLiteral("--replace"), QStringLiteral("xyz"), path},
                                  {}, relative ? deep : QByteArray());
    QCOMPARE(finished.err, QStringList());
    QCOMPARE(finished.status, 0);
    QCOMPARE(finished.out, (QStringList{path + QStringLiteral("：替换了 1 处"), count(1)}));
    QCOMPARE(readDeep(deep, "name.txt"), QByteArray("xyz\r\n"));
    QCOMPARE(readDeep(deep + "/bak", "name.txt"), QByteArray("abc\n"));
}

// The lines are Chinese, in UTF-8, whatever the locale says.
void LimitsTest::messagesChineseWhateverTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addRow("C") << QStringLiteral("C");
    QTest::addRow("en_US.UTF-8") << QStringLiteral("en_US.UTF-8");
    QTest::addRow("zh_CN.GB18030") << QStringLiteral("zh_CN.GB18030");
}

void LimitsTest::messagesChineseWhateverTheLocale()
{
    QFETCH(QString, locale);
    const QString folder = manyFiles(QStringLiteral("few"), 1);
    QVERIFY(writeBytes(folder + QStringLiteral("/b.bin"), testfiles::bytes("abc\0")));
    giveToRunner(folder + QStringLiteral("/b.bin"));
    const Finished finished =
        run({QStringLiteral("--dry-run"), QStringLiteral("--find"), QStringLiteral("abc"),
             QStringLiteral("--replace"), QStringLiteral("xyz"), folder},
            {}, {}, locale);
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.out,
             (QStringList{folder + QStringLiteral("/f1.txt：替换了 1 处"), count(1)}));
    QCOMPARE(finished.err,
             (QStringList{folder + QStringLiteral("/b.bin：含有 NUL 字节，不是文本文件"),
                          QStringLiteral("试运行：没有写入任何文件")}));
}

QTEST_GUILESS_MAIN(LimitsTest)
#include "tst_limits.moc"
