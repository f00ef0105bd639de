// The filter list file and the filter test, without a window.
#include "common/testfiles.h"
#include "core/filter/filterlist.h"
#include "core/targets/targetlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zembrit;

namespace
{
using testfiles::readBytes;
using testfiles::writeBytes;
const QByteArray &defaultBytes = testfiles::defaultFilterBytes;

// Chooses which of the two target list functions a row of the operation test calls.
enum class Operation { AddSelected, AddAll };
} // namespace

// Needed for the Operation column of a test table. The macro must stand at global scope, after the
// enum.
Q_DECLARE_METATYPE(Operation)

class TestFilterList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void filterFileIsInTheFolder();
    void lineViews_data();
    void lineViews();
    void nameExtension_data();
    void nameExtension();

    void filterTest_data();
    void filterTest();
    void filterOffPassesEverythingAndMakesNoFile_data();
    void filterOffPassesEverythingAndMakesNoFile();
    void missingFileIsMadeWithTheDefaults();
    void existingFileIsNeverReplaced_data();
    void existingFileIsNeverReplaced();
    void fileThatCannotBeMadeIsReported_data();
    void fileThatCannotBeMadeIsReported();

    void sessionReadsTheFileOnce();
    void operationReadsTheFileOnlyWhenItAsks_data();
    void operationReadsTheFileOnlyWhenItAsks();

private:
    // Replaced in init(), which also deletes the folder of the row before together with any filter
    // file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Runs before each row. It makes no filter file, so a file found at m_path later was made by the
// row itself. Several tests use this as their evidence.
void TestFilterList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = filterFilePath(m_dir->path());
}

void TestFilterList::filterFileIsInTheFolder()
{
#ifdef Q_OS_WIN
    QCOMPARE(filterFilePath(QStringLiteral("C:\\Zembrit")),
             QStringLiteral("C:\\Zembrit\\zembrit.dat"));
    // A root folder keeps a single separator.
    QCOMPARE(filterFilePath(QStringLiteral("C:\\")), QStringLiteral("C:\\zembrit.dat"));
#else
    QCOMPARE(filterFilePath(QStringLiteral("/opt/zembrit")),
             QStringLiteral("/opt/zembrit/zembrit.dat"));
    // A root folder keeps a single separator.
    QCOMPARE(filterFilePath(QStringLiteral("/")), QStringLiteral("/zembrit.dat"));
#endif
}

// A line is seen in three ways. It is trimmed of blanks, its first character is the flag and the
// rest is the text. The extension is the text without its first two characters, in upper case:
// "1*.txt" gives "1", "*.txt" and "TXT".
void TestFilterList::lineViews_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extension");

    QTest::newRow("enabled") << "1*.txt"
                             << "1"
                             << "*.txt"
                             << "TXT";
    QTest::newRow("disabled") << "0*.asp"
                              << "0"
                              << "*.asp"
                              << "ASP";
    QTest::newRow("blanks around") << "   1*.txt  "
                                   << "1"
                                   << "*.txt"
                                   << "TXT";
    // The text is " *.txt", so the two characters dropped are the blank and the star. The dot
    // stays in the extension, and such a line matches no ordinary name.
    QTest::newRow("blank after flag") << "1 *.txt"
                                      << "1"
                                      << " *.txt"
                                      << ".TXT";
    QTest::newRow("upper case line") << "1*.TXT"
                                     << "1"
                                     << "*.TXT"
                                     << "TXT";
    // The two characters before the extension are skipped without a look at what they are, so "xx"
    // does as well as "*.".
    QTest::newRow("second and third unchecked") << "1xxtxt"
                                                << "1"
                                                << "xxtxt"
                                                << "TXT";
    QTest::newRow("empty extension") << "1*."
                                     << "1"
                                     << "*."
                                     << "";
    // The star is kept as an ordinary character and stands for nothing else.
    QTest::newRow("wildcard is literal") << "1*.*"
                                         << "1"
                                         << "*.*"
                                         << "*";
    QTest::newRow("empty line") << ""
                                << ""
                                << ""
                                << "";
    // Trimming leaves nothing, so a line of blanks gives the same views as an empty one.
    QTest::newRow("blank line") << "    "
                                << ""
                                << ""
                                << "";
    QTest::newRow("flag only") << "1"
                               << "1"
                               << ""
                               << "";
    // Only blanks are trimmed, so the tab becomes the flag and "1*.txt" the text. Dropping "1*"
    // then leaves ".TXT".
    QTest::newRow("tab is not trimmed") << "\t1*.txt"
                                        << "\t"
                                        << "1*.txt"
                                        << ".TXT";
}

void TestFilterList::lineViews()
{
    QFETCH(QString, line);
    QFETCH(QString, flag);
    QFETCH(QString, text);
    QFETCH(QString, extension);
    QCOMPARE(flagCharacter(line), flag);
    QCOMPARE(entryText(line), text);
    QCOMPARE(entryExtension(line), extension);
}

// The extension of a name is what follows its last dot, in upper case, after blanks at both ends
// are trimmed. It is compared as a whole with the extension of a line.
void TestFilterList::nameExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");

    QTest::newRow("last dot only") << "x.tar.gz"
                                   << "GZ";
    // A name without a dot is its own extension. This is why a file named just "txt" passes a
    // "1*.txt" line in the filter test.
    QTest::newRow("no dot: whole name") << "README"
                                        << "README";
    QTest::newRow("upper-cased") << "Index.htm"
                                 << "HTM";
    // An empty extension is a real value here and matches the line "1*.", whose extension is empty
    // too.
    QTest::newRow("ends in a dot") << "a."
                                   << "";
    QTest::newRow("blanks trimmed first") << " notes.txt "
                                          << "TXT";
    QTest::newRow("dot file") << ".profile"
                              << "PROFILE";
    QTest::newRow("non-ASCII") << QStringLiteral("笔记.äöü") << QStringLiteral("ÄÖÜ");
}

void TestFilterList::nameExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    // Qualified because the slot of the same name hides the function inside the class.
    QCOMPARE(zembrit::nameExtension(name), extension);
}

// A name passes (1) when at least one line with flag "1" has the same extension. Otherwise it is
// refused (0).
void TestFilterList::filterTest_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file yet, the defaults are made
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");

    // A default QByteArray is null, which the test tells apart from the empty file of a later row.
    // Here the file is missing and gets the defaults.
    const QByteArray none;
    QTest::newRow("defaults: Index.HTM") << none << "Index.HTM" << 1;
    QTest::newRow("defaults: page.html") << none << "page.html" << 1;
    QTest::newRow("defaults: page.htm") << none << "page.htm" << 1;
    QTest::newRow("defaults: a.asp disabled") << none << "a.asp" << 0;
    QTest::newRow("defaults: README") << none << "README" << 0;
    QTest::newRow("defaults: file named txt") << none << "txt" << 1;
    QTest::newRow("defaults: x.tar.gz") << none << "x.tar.gz" << 0;
    QTest::newRow("defaults: x.gz.txt") << none << "x.gz.txt" << 1;
    QTest::newRow("defaults: blank at each end") << none << " notes.txt " << 1;
    QTest::newRow("defaults: a.txt") << none << "a.txt" << 1;
    // Extensions must be equal as a whole: "HT" is only the start of "HTM".
    QTest::newRow("defaults: no prefix match") << none << "page.ht" << 0;

    // The extension of this line is ".TXT", with its dot, and the name gives "TXT".
    QTest::newRow("blank between flag and pattern") << QByteArray("1 *.txt\r\n") << "a.txt" << 0;
    QTest::newRow("blanks before the flag") << QByteArray("   1*.txt\r\n") << "a.txt" << 1;
    QTest::newRow("upper-case line") << QByteArray("1*.TXT\r\n") << "a.txt" << 1;
    QTest::newRow("flag 2") << QByteArray("2*.txt\r\n") << "a.txt" << 0;
    QTest::newRow("flag x") << QByteArray("x*.txt\r\n") << "a.txt" << 0;
    // The star is read as the flag. It is not "1", so the line is off.
    QTest::newRow("pattern without flag") << QByteArray("*.txt\r\n") << "a.txt" << 0;
    QTest::newRow("1xxtxt") << QByteArray("1xxtxt\r\n") << "a.txt" << 1;
    QTest::newRow("1*. and a name ending in a dot") << QByteArray("1*.\r\n") << "a." << 1;
    // The empty extension matches only names that end in a dot and is no catch-all.
    QTest::newRow("1*. and a.txt") << QByteArray("1*.\r\n") << "a.txt" << 0;
    QTest::newRow("1*. and README") << QByteArray("1*.\r\n") << "README" << 0;
    QTest::newRow("disabled then enabled") << QByteArray("0*.txt\r\n1*.txt\r\n") << "a.txt" << 1;
    // Together with the row above this shows that order does not matter. A disabled line takes no
    // part and cannot cancel an enabled one.
    QTest::newRow("enabled then disabled") << QByteArray("1*.txt\r\n0*.txt\r\n") << "a.txt" << 1;
    QTest::newRow("1*.* is no wildcard") << QByteArray("1*.*\r\n") << "a.txt" << 0;
    QTest::newRow("LF line ends") << QByteArray("0*.asp\n1*.txt\n") << "a.txt" << 1;
    QTest::newRow("last line without line end") << QByteArray("0*.asp\r\n1*.txt") << "a.txt" << 1;
    // Lines end at LF, and a CR is dropped only in front of one. Here it stays, the extension
    // becomes "TXT" plus CR, and the name no longer matches.
    QTest::newRow("lone CR stays in the line") << QByteArray("1*.txt\r") << "a.txt" << 0;
    // An existing empty file is respected: it holds no enabled line, so every name is refused and
    // no defaults are written.
    QTest::newRow("empty file") << QByteArray("") << "a.txt" << 0;
    QTest::newRow("UTF-8 extension")
        << QStringLiteral("1*.文本\r\n").toUtf8() << QStringLiteral("笔记.文本") << 1;
}

void TestFilterList::filterTest()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(int, expected);
    if (!file.isNull())
        writeBytes(m_path, file);

    FilterSession session(true, m_path);
    // The result is optional so that a refusal (0) stays distinct from a failure to get the filter
    // list, which is std::nullopt.
    QCOMPARE(session.test(name), std::optional<quint8>(expected));
    QVERIFY(!session.error());
    // The test reads the file, never rewrites an existing one.
    QCOMPARE(readBytes(m_path), file.isNull() ? defaultBytes : file);
}

void TestFilterList::filterOffPassesEverythingAndMakesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("enabled by default") << "a.txt";
    QTest::newRow("disabled by default") << "a.asp";
    QTest::newRow("no extension") << "README";
    QTest::newRow("empty name") << "";
}

// With filtering off the session answers 1 without touching the disk. Neither a missing file nor a
// path that cannot be reached makes a difference.
void TestFilterList::filterOffPassesEverythingAndMakesNoFile()
{
    QFETCH(QString, name);
    FilterSession session(false, m_path);
    QCOMPARE(session.test(name), std::optional<quint8>(1));
    QVERIFY(!session.error());
    QVERIFY(!QFile::exists(m_path));

    // Not even a file that cannot be made matters while filtering is off.
    FilterSession unreachable(false, QStringLiteral("/nonexistent/folder/zembrit.dat"));
    QCOMPARE(unreachable.test(name), std::optional<quint8>(1));
    QVERIFY(!unreachable.error());
}

void TestFilterList::missingFileIsMadeWithTheDefaults()
{
    // Makes the file by a direct call first. The second half reaches the same result through a
    // session.
    QCOMPARE(makeFilterFileIfMissing(m_path), std::nullopt);
    QCOMPARE(readBytes(m_path), defaultBytes);

    // Deleted while the program runs: the next test with filtering on makes it again.
    QVERIFY(QFile::remove(m_path));
    // A new session is used because one that has already read its lines would not look at the disk
    // again.
    QCOMPARE(FilterSession(true, m_path).test(QStringLiteral("a.txt")), std::optional<quint8>(1));
    QCOMPARE(readBytes(m_path), defaultBytes);
}

// None of these files is in the form a save would write or holds the defaults, so a rewrite of any
// kind would show in the bytes.
void TestFilterList::existingFileIsNeverReplaced_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("one disabled line") << QByteArray("0*.txt\r\n");
    QTest::newRow("LF only, no final line end") << QByteArray("1*.c\n1*.h");
}

void TestFilterList::existingFileIsNeverReplaced()
{
    QFETCH(QByteArray, file);
    writeBytes(m_path, file);
    QCOMPARE(makeFilterFileIfMissing(m_path), std::nullopt);
    // Reading is checked as well as making, since both must leave the file alone.
    const FilterFileLines read = readFilterFile(m_path);
    QVERIFY(!read.error);
    QCOMPARE(readBytes(m_path), file);
}

void TestFilterList::fileThatCannotBeMadeIsReported_data()
{
    QTest::addColumn<QString>("folderInTheWay"); // a folder (or a file) made in the way
    QTest::addColumn<QString>("file");           // the filter list file, below the test folder
    // A folder of that name counts as missing, and no file can be made over it.
    QTest::newRow("folder of that name") << QStringLiteral("zembrit.dat") << "zembrit.dat";
    // A missing folder is made (the configuration folder of a new user), but not below a file.
    QTest::newRow("a file where its folder goes")
        << QStringLiteral("plain") << "plain/sub/zembrit.dat";
}

// In both rows something is in the way at a different level. Either a folder has the file's own
// name, or a plain file stands where a parent folder would have to be made.
void TestFilterList::fileThatCannotBeMadeIsReported()
{
    QFETCH(QString, folderInTheWay);
    QFETCH(QString, file);
    // The row is told by its path. For "plain/sub/zembrit.dat" the file "plain" is written, so the
    // folder "sub" cannot be made below it.
    if (file.startsWith(QStringLiteral("plain/")))
        writeBytes(m_dir->filePath(folderInTheWay), "x");
    else
        QVERIFY(QDir(m_dir->path()).mkdir(folderInTheWay));
    const QString path = m_dir->filePath(file);

    FilterSession session(true, path);
    // A failure gives no answer at all instead of a refusal, so that the caller can stop and
    // report it.
    QCOMPARE(session.test(QStringLiteral("a.txt")), std::nullopt);
    // Has to come before the lines that dereference the error, since QVERIFY leaves the function
    // when it fails.
    QVERIFY(session.error());
    QCOMPARE(session.error()->step, FilterFileError::Step::Create);
    QCOMPARE(session.error()->path, path);
    QVERIFY(!session.error()->reason.isEmpty());
    // Every later name of the operation fails too.
    QCOMPARE(session.test(QStringLiteral("b.txt")), std::nullopt);
    // The failed attempt must not have removed or replaced the folder it ran into.
    if (!file.startsWith(QStringLiteral("plain/")))
        QVERIFY(QFileInfo(path).isDir());
}

// One session stands for one operation: it keeps the lines it read at its first test, so all names
// of that operation are judged by the same list.
void TestFilterList::sessionReadsTheFileOnce()
{
    writeBytes(m_path, "1*.txt\r\n");
    FilterSession session(true, m_path);
    QCOMPARE(session.test(QStringLiteral("a.txt")), std::optional<quint8>(1));
    QCOMPARE(session.test(QStringLiteral("a.htm")), std::optional<quint8>(0));

    // An edit saved in between applies from the next operation (session) on.
    writeBytes(m_path, "1*.htm\r\n");
    // The file now enables only "*.htm", yet "b.txt" still passes by the lines read before the
    // edit. The new session below refuses it and passes "b.htm".
    QCOMPARE(session.test(QStringLiteral("b.txt")), std::optional<quint8>(1));
    FilterSession next(true, m_path);
    QCOMPARE(next.test(QStringLiteral("b.txt")), std::optional<quint8>(0));
    QCOMPARE(next.test(QStringLiteral("b.htm")), std::optional<quint8>(1));
}

// The file is read, and made when missing, only once a name really has to be judged. The fileMade
// column tells whether that was the case.
void TestFilterList::operationReadsTheFileOnlyWhenItAsks_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("files");   // the file list; add selected takes them all
    QTest::addColumn<QStringList>("targets"); // the target list before
    QTest::addColumn<bool>("filterOn");
    QTest::addColumn<QStringList>("expected"); // the target list after
    QTest::addColumn<bool>("fileMade");

    const QStringList none;
    const QStringList ab{"a.txt", "b.asp"};
    QTest::newRow("add selected, nothing selected")
        << Operation::AddSelected << none << none << true << none << false;
    // Names that are already targets are skipped before the filter is asked, so no file is made.
    QTest::newRow("add selected, every name listed already")
        << Operation::AddSelected << ab << ab << true << ab << false;
    // Adding all replaces the target list, so an empty folder leaves it empty, without any name to
    // ask about.
    QTest::newRow("add all, empty folder")
        << Operation::AddAll << none << ab << true << none << false;
    // Both names are added, "b.asp" too, which the defaults would refuse.
    QTest::newRow("add selected, filtering off")
        << Operation::AddSelected << ab << none << false << ab << false;
    // Only "b.asp" is new, so it alone is put to the filter. That makes the default file, in which
    // "*.asp" is disabled, and the targets stay as they were.
    QTest::newRow("add selected, a new name")
        << Operation::AddSelected << ab << QStringList{"a.txt"} << true << QStringList{"a.txt"}
        << true;
    QTest::newRow("add all") << Operation::AddAll << ab << none << true << QStringList{"a.txt"}
                             << true;
}

void TestFilterList::operationReadsTheFileOnlyWhenItAsks()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, files);
    QFETCH(QStringList, targets);
    QFETCH(bool, filterOn);
    QFETCH(QStringList, expected);
    QFETCH(bool, fileMade);

    // The session as the target list handlers use it: one for the whole operation.
    FilterSession session(filterOn, m_path);
    // The session is captured by reference, so that all calls share the lines read once and an
    // error stays visible in it. It must outlive the callback.
    const FilterCallback filter = [&session](const QString &name) { return session.test(name); };
    const NameList before{targets, {}};
    const TargetResult result =
        operation == Operation::AddAll
            ? targets::addAll(files, before, filter)
            : targets::addSelected(NameList{files, QList<bool>(files.size(), true)}, before,
                                   filter);
    QVERIFY(!result.filterFailed);
    QCOMPARE(result.targets.names, expected);
    // The folder started without a filter file, so its presence now shows that the session was
    // asked with filtering on.
    QCOMPARE(QFile::exists(m_path), fileMade);
    if (fileMade)
        QCOMPARE(readBytes(m_path), defaultBytes);
}

// Needs no display, as it runs with a QCoreApplication only.
QTEST_GUILESS_MAIN(TestFilterList)
#include "tst_filterlist.moc"
