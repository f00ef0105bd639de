// Where the filter list file lives: beside the program while the program's folder can be written,
// otherwise in the user's configuration folder, starting from the copy beside the program.
// The program is a small child copied into a folder of the test's own and run there; when the
// tests run as root, the child drops to the unprivileged user "nobody", for whom a folder's
// permissions hold as they do for a user of an installed program. On Windows the cases of a
// program folder the user may not write say why they skip.
#include "core/filter/filterlist.h"

#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zembrit;

namespace
{
using testfiles::native;
using testfiles::readBytes;
using testfiles::writeBytes;
const QByteArray &defaultBytes = testfiles::defaultFilterBytes;
const QString defaultText = QStringLiteral("0*.asp\n1*.txt\n1*.htm\n1*.html\n0*.jsp\n0*.cgi\n");

struct ChildRun {
    int exitCode = -1;
    QString out;
};

#ifdef Q_OS_WIN
// A folder that this user may not write takes access rules that deny it, which the test cannot
// make where it runs (wine keeps none).
constexpr char noReadOnlyFolder[] =
    "a program folder the user may not write needs access rules denying it, which wine does not "
    "keep";
#endif
} // namespace

class TestFilterPlace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void locationRule();
    void writableProgramFolderKeepsTheFileBesideIt();
    void readOnlyProgramFolder_data();
    void readOnlyProgramFolder();
    void failuresNameThePath_data();
    void failuresNameThePath();

private:
    // A folder for the child to own (writable for it) or not (read-only for it).
    void setUp(const QString &path, bool writableForChild);
    // The program folder with the child in it and, when given, a filter list file beside it.
    void makeProgramFolder(bool writable, const QByteArray &beside);
    ChildRun run(const QStringList &args);
    QString programPath() const
    {
#ifdef Q_OS_WIN
        return m_program + QStringLiteral("/zembrit.exe");
#else
        return m_program + QStringLiteral("/zembrit");
#endif
    }
    // As the program names it: backslashes on Windows.
    QString besidePath() const
    {
        return native(m_program + QStringLiteral("/zembrit.dat"));
    }
    QString configPath() const
    {
        return m_config + QStringLiteral("/zembrit/zembrit.dat");
    }

    bool m_drop = false; // running as root: the child becomes nobody
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program; // the program folder
    QString m_config;  // XDG_CONFIG_HOME of the child
};

void TestFilterPlace::initTestCase()
{
    m_drop = testsystem::isRoot();
}

void TestFilterPlace::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The child must be able to reach the folders inside.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::Permissions(0x7755)));
    m_program = m_dir->filePath(QStringLiteral("program"));
    m_config = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkdir(m_config));
    setUp(m_config, true);
}

void TestFilterPlace::cleanup()
{
    // Read-only folders would stay behind for a test that does not run as root.
    for (const QString &folder : {m_program, m_config})
        QFile::setPermissions(folder, QFile::Permissions(0x7755));
    m_dir.reset();
}

void TestFilterPlace::setUp(const QString &path, bool writableForChild)
{
    const auto readOnly = QFile::Permissions(0x5555);
    const auto ownerWrites = QFile::Permissions(0x7755);
    if (m_drop && writableForChild)
        QVERIFY(testsystem::setOwner(path, testsystem::nobody, testsystem::nobody));
    QVERIFY(QFile::setPermissions(path, writableForChild ? ownerWrites : readOnly));
}

void TestFilterPlace::makeProgramFolder(bool writable, const QByteArray &beside)
{
    QVERIFY(QDir().mkdir(m_program));
    QVERIFY(QFile::copy(QStringLiteral(FILTERPLACE_CHILD), programPath()));
    if (!beside.isNull())
        writeBytes(besidePath(), beside);
    setUp(m_program, writable);
}

ChildRun TestFilterPlace::run(const QStringList &args)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    env.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
    child.setProcessEnvironment(env);
    if (m_drop)
        testsystem::runAsUser(child, testsystem::nobody);
    child.start(programPath(), args);
    ChildRun result;
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
#ifdef Q_OS_WIN
    result.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); // a console's line ends
#endif
    return result;
}

void TestFilterPlace::locationRule()
{
    // Decided in this process, where the program folder is one the test can write; folders
    // come in the system's own form, as the program has them.
    const QString config = native(QStringLiteral("/home/ann/.config/zembrit"));
    QCOMPARE(filterFileLocation(native(m_dir->path()), config),
             native(m_dir->filePath("zembrit.dat")));
    const QString gone = native(m_dir->filePath(QStringLiteral("gone")));
    QCOMPARE(filterFileLocation(gone, config), config + native(QStringLiteral("/zembrit.dat")));
    // Without a configuration folder the program folder is all there is: a failure names it.
    QCOMPARE(filterFileLocation(gone, QString()), gone + native(QStringLiteral("/zembrit.dat")));
}

void TestFilterPlace::writableProgramFolderKeepsTheFileBesideIt()
{
    makeProgramFolder(true, QByteArray());
    const ChildRun where = run({QStringLiteral("where")});
    QCOMPARE(where.exitCode, 0);
    QCOMPARE(where.out, besidePath() + u'\n');
    const ChildRun read = run({QStringLiteral("read")});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, defaultText);
    QCOMPARE(readBytes(besidePath()), defaultBytes);
    QVERIFY(!QFileInfo::exists(m_config + QStringLiteral("/zembrit")));
}

void TestFilterPlace::readOnlyProgramFolder_data()
{
    QTest::addColumn<QByteArray>("beside");    // the file beside the program; null for none
    QTest::addColumn<QByteArray>("firstFile"); // the file made in the configuration folder
    QTest::addColumn<QString>("firstLines");   // the lines the first start reads

    QTest::newRow("no file beside: the defaults") << QByteArray() << defaultBytes << defaultText;
    QTest::newRow("a copy beside is taken over as it is")
        << QByteArray("1*.md\r\n0*.txt\n1*.rst\r\n") << QByteArray("1*.md\r\n0*.txt\n1*.rst\r\n")
        << QStringLiteral("1*.md\n0*.txt\n1*.rst\n");
}

void TestFilterPlace::readOnlyProgramFolder()
{
    QFETCH(QByteArray, beside);
    QFETCH(QByteArray, firstFile);
    QFETCH(QString, firstLines);
#ifdef Q_OS_WIN
    QSKIP(noReadOnlyFolder);
#endif
    makeProgramFolder(false, beside);

    const ChildRun where = run({QStringLiteral("where")});
    QCOMPARE(where.exitCode, 0);
    QCOMPARE(where.out, configPath() + u'\n');

    const ChildRun first = run({QStringLiteral("read")});
    QCOMPARE(first.out, firstLines);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(readBytes(configPath()), firstFile);

    // Saved in the configuration folder and read back on the next start; the file beside the
    // program is left as it was and not taken over again.
    const ChildRun save = run({QStringLiteral("save"), QStringLiteral("1*.c"),
                               QStringLiteral("0*.txt"), QStringLiteral("1*.中文")});
    QCOMPARE(save.out, QString());
    QCOMPARE(save.exitCode, 0);
    QCOMPARE(readBytes(configPath()), QStringLiteral("1*.c\r\n0*.txt\r\n1*.中文\r\n").toUtf8());
    const ChildRun next = run({QStringLiteral("read")});
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.out, QStringLiteral("1*.c\n0*.txt\n1*.中文\n"));
    if (beside.isNull())
        QVERIFY(!QFileInfo::exists(besidePath()));
    else
        QCOMPARE(readBytes(besidePath()), beside);
}

void TestFilterPlace::failuresNameThePath_data()
{
    QTest::addColumn<bool>("configWritable");
    QTest::addColumn<bool>("besideReadable");
    QTest::addColumn<QString>("message");  // the start of the "错误" text: %1 is the path named
    QTest::addColumn<bool>("namesBeside"); // the path named: beside the program, or the new file

    QTest::newRow("configuration folder cannot be made")
        << false << true << QStringLiteral("无法创建过滤文件 %1：") << false;
    QTest::newRow("copy beside the program cannot be read")
        << true << false << QStringLiteral("无法读取过滤文件 %1：") << true;
}

void TestFilterPlace::failuresNameThePath()
{
    QFETCH(bool, configWritable);
    QFETCH(bool, besideReadable);
    QFETCH(QString, message);
    QFETCH(bool, namesBeside);
#ifdef Q_OS_WIN
    QSKIP(noReadOnlyFolder);
#endif
    message = message.arg(namesBeside ? besidePath() : configPath());
    makeProgramFolder(false, "1*.md\r\n");
    if (!besideReadable) {
        QFile::setPermissions(m_program, QFile::Permissions(0x7755));
        QVERIFY(QFile::setPermissions(besidePath(), QFile::Permissions()));
        setUp(m_program, false);
    }
    setUp(m_config, configWritable);

    const ChildRun read = run({QStringLiteral("read")});
    QCOMPARE(read.exitCode, 1);
    QVERIFY2(read.out.startsWith(message), qPrintable(read.out));
    QVERIFY2(read.out.size() > message.size() + 1, qPrintable(read.out)); // a reason is given
    QVERIFY(!QFileInfo::exists(configPath()));
}

QTEST_GUILESS_MAIN(TestFilterPlace)
#include "tst_filterplace.moc"
