// The filter dialog's entry list without a window: load, save, Add and Delete, the operations
// the dialog works through.
#include "common/testfiles.h"
#include "core/filter/filterentries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zembrit;

// Test columns travel as QVariant, so both types must be known as metatypes before addColumn and
// QFETCH use them. The macro has to stand at global scope.
Q_DECLARE_METATYPE(zembrit::FilterEntries)
Q_DECLARE_METATYPE(zembrit::AddDecision)

namespace QTest
{
// QCOMPARE calls this to print both lists on a mismatch, so it must be declared before the first
// comparison of FilterEntries. A ticked "*.txt" and an unticked empty entry print as [x]'*.txt', [
// ]''. The quotes make blanks at either end visible.
template <> char *toString(const FilterEntries &entries)
{
    QStringList parts;
    for (const FilterEntry &entry : entries)
        parts.append(QString::fromLatin1(entry.ticked ? "[x]'" : "[ ]'") + entry.text + u'\'');
    // Qt Test frees the text with delete[], which matches qstrdup. The UTF-8 bytes are a temporary
    // and have to be copied here.
    return qstrdup(parts.join(u", ").toUtf8().constData());
}
} // namespace QTest

namespace
{
using testfiles::readBytes;
using testfiles::writeBytes;
const QByteArray &defaultBytes = testfiles::defaultFilterBytes;

FilterEntry on(const QString &text)
{
    return FilterEntry{text, true};
}
FilterEntry off(const QString &text)
{
    return FilterEntry{text, false};
}
} // namespace

// Qt Test pairs a slot with its _data slot by name and runs init() before each row, so no row sees
// a file that another one left. The slots call the list functions directly and compare the entries
// as well as the exact bytes on disk.
class TestFilterEntries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void loadAndSaveBack_data();
    void loadAndSaveBack();
    void manyLinesLoadAndSaveWhole();
    void addEntry_data();
    void addEntry();
    void addedEntriesRoundTrip();
    void deleteEntry_data();
    void deleteEntry();
    void deletingEveryEntryLeavesAnEmptyFile();
    void failuresNameTheFile_data();
    void failuresNameTheFile();

private:
    // Assigning a new folder deletes the previous one with its content. It is a pointer because a
    // fresh folder is needed for each row.
    std::unique_ptr<QTemporaryDir> m_dir;
    // init() only works out this path. The file exists once a test writes it or a load makes the
    // defaults.
    QString m_path;
};

void TestFilterEntries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = filterFilePath(m_dir->path());
}

// Each row gives the bytes on disk, the entries they load as and the bytes after saving those
// entries unchanged. Where the first and last differ, saving has brought the lines into standard
// form: a flag of 0 or 1, the text, then CR LF.
void TestFilterEntries::loadAndSaveBack_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file, the defaults are made
    QTest::addColumn<FilterEntries>("entries");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("defaults, unchanged")
        << QByteArray() << FilterEntries{off("*.asp"), on("*.txt"),  on("*.htm"),
                                         on("*.html"), off("*.jsp"), off("*.cgi")}
        << defaultBytes;
    // The line is trimmed before the flag is taken, so the blanks at its ends are lost on saving.
    QTest::newRow("blanks around a line")
        << QByteArray("   1*.txt  \r\n") << FilterEntries{on("*.txt")} << QByteArray("1*.txt\r\n");
    // This blank comes after the flag and belongs to the text, so it survives loading and saving.
    QTest::newRow("blank after the flag")
        << QByteArray("1 *.txt\r\n") << FilterEntries{on(" *.txt")} << QByteArray("1 *.txt\r\n");
    // An empty line has no flag and so loads as an unticked entry without text. Saving writes its
    // flag and nothing else, which gives "0".
    QTest::newRow("empty line becomes 0") << QByteArray("1*.txt\r\n\r\n0*.asp\r\n")
                                          << FilterEntries{on("*.txt"), off(""), off("*.asp")}
                                          << QByteArray("1*.txt\r\n0\r\n0*.asp\r\n");
    // Only "1" ticks an entry. In "*.c" the star itself is taken as the flag, so the text is ".c"
    // and the line is saved as "0.c".
    QTest::newRow("other flags untick")
        << QByteArray("2*.a\r\nx*.b\r\n*.c\r\n") << FilterEntries{off("*.a"), off("*.b"), off(".c")}
        << QByteArray("0*.a\r\n0*.b\r\n0.c\r\n");
    QTest::newRow("two identical lines")
        << QByteArray("1*.txt\r\n1*.txt\r\n") << FilterEntries{on("*.txt"), on("*.txt")}
        << QByteArray("1*.txt\r\n1*.txt\r\n");
    // The last line has no line end in the file and gains one on saving.
    QTest::newRow("LF line ends written as CR LF")
        << QByteArray("1*.txt\n0*.asp") << FilterEntries{on("*.txt"), off("*.asp")}
        << QByteArray("1*.txt\r\n0*.asp\r\n");
    // QByteArray("") is empty but not null, so the test does write a file here. The null
    // QByteArray() of the first row leaves the file missing.
    QTest::newRow("empty file") << QByteArray("") << FilterEntries{} << QByteArray("");
    QTest::newRow("Chinese text") << QStringLiteral("1*.文本\r\n").toUtf8()
                                  << FilterEntries{on(QStringLiteral("*.文本"))}
                                  << QStringLiteral("1*.文本\r\n").toUtf8();
}

void TestFilterEntries::loadAndSaveBack()
{
    QFETCH(QByteArray, file);
    QFETCH(FilterEntries, entries);
    QFETCH(QByteArray, saved);
    if (!file.isNull())
        writeBytes(m_path, file);

    const LoadedEntries loaded = loadFilterEntries(m_path);
    QVERIFY(!loaded.error);
    QCOMPARE(loaded.entries, entries);
    QCOMPARE(readBytes(m_path), file.isNull() ? defaultBytes : file); // loading changes nothing

    QCOMPARE(saveFilterEntries(m_path, loaded.entries), std::nullopt);
    QCOMPARE(readBytes(m_path), saved);
}

void TestFilterEntries::manyLinesLoadAndSaveWhole()
{
    QByteArray file;
    // Every third entry is ticked: 120 is a multiple of 3 and 149 is not, which the two spot
    // checks below rely on. The lines are already in standard form, so saving must give back the
    // same bytes.
    for (int i = 0; i < 150; ++i)
        file += (i % 3 == 0 ? "1*.e" : "0*.e") + QByteArray::number(i) + "\r\n";
    writeBytes(m_path, file);

    const LoadedEntries loaded = loadFilterEntries(m_path);
    QVERIFY(!loaded.error);
    QCOMPARE(loaded.entries.size(), 150);
    QCOMPARE(loaded.entries.at(149), off(QStringLiteral("*.e149")));
    QCOMPARE(loaded.entries.at(120), on(QStringLiteral("*.e120")));
    QCOMPARE(saveFilterEntries(m_path, loaded.entries), std::nullopt);
    QCOMPARE(readBytes(m_path), file);
}

// The rows pin down the order of the checks. A duplicate is looked for first, with the input
// trimmed. Only then does input count as empty, judged as typed, or as invalid.
void TestFilterEntries::addEntry_data()
{
    QTest::addColumn<FilterEntries>("entries");
    QTest::addColumn<QString>("input");
    QTest::addColumn<AddDecision>("decision");

    const FilterEntries txt{on("*.txt")};
    const FilterEntries withEmpty{on("*.txt"), off("")};
    QTest::newRow("new pattern") << txt << "*.doc" << AddDecision::Accept;
    QTest::newRow("same text") << txt << "*.txt" << AddDecision::Duplicate;
    QTest::newRow("duplicate of an unticked entry")
        << FilterEntries{off("*.asp")} << "*.asp" << AddDecision::Duplicate;
    QTest::newRow("leading blank: trimmed input is a duplicate")
        << txt << " *.txt" << AddDecision::Duplicate;
    QTest::newRow("trailing blanks: trimmed input is a duplicate")
        << txt << "*.txt  " << AddDecision::Duplicate;
    // Adding compares letter case, although the filter test itself ignores it. Both "*.txt" and
    // "*.TXT" can therefore stand in the list.
    QTest::newRow("other letter case is no duplicate") << txt << "*.TXT" << AddDecision::Accept;
    QTest::newRow("one of two identical lines")
        << FilterEntries{on("*.txt"), on("*.txt")} << "*.txt" << AddDecision::Duplicate;
    QTest::newRow("*. is too short") << txt << "*." << AddDecision::Invalid;
    QTest::newRow("no *.") << txt << "txt" << AddDecision::Invalid;
    QTest::newRow("dot without star") << txt << ".txt" << AddDecision::Invalid;
    QTest::newRow("*.t is enough") << txt << "*.t" << AddDecision::Accept;
    QTest::newRow("cancelled or empty") << txt << "" << AddDecision::Empty;
    // The input is not empty as typed, so it is Invalid and not Empty.
    QTest::newRow("blanks only") << txt << "   " << AddDecision::Invalid;
    // The trimmed input equals the empty entry, and the duplicate check wins over the Empty result
    // that the same input gives without such an entry.
    QTest::newRow("empty with an empty entry") << withEmpty << "" << AddDecision::Duplicate;
    QTest::newRow("blanks with an empty entry") << withEmpty << "   " << AddDecision::Duplicate;
    QTest::newRow("leading blanks kept") << txt << "  *.doc" << AddDecision::Accept;
    QTest::newRow("trailing blanks kept") << txt << "*.doc  " << AddDecision::Accept;
    QTest::newRow("wildcard extension") << txt << "*.*" << AddDecision::Accept;
    QTest::newRow("empty list") << FilterEntries{} << "*.c" << AddDecision::Accept;
}

// The prefix zembrit:: is required, because inside the class the slot of the same name hides the
// function. For every decision but Accept the list must come back unchanged.
void TestFilterEntries::addEntry()
{
    QFETCH(FilterEntries, entries);
    QFETCH(QString, input);
    QFETCH(AddDecision, decision);

    FilterEntries after = entries;
    QCOMPARE(zembrit::addEntry(after, input), decision);
    if (decision == AddDecision::Accept)
        entries.append(off(input)); // stored as typed, unticked
    QCOMPARE(after, entries);
}

void TestFilterEntries::addedEntriesRoundTrip()
{
    writeBytes(m_path, "1*.txt\r\n");
    FilterEntries entries = loadFilterEntries(m_path).entries;
    QCOMPARE(zembrit::addEntry(entries, QStringLiteral("  *.doc")), AddDecision::Accept);
    QCOMPARE(zembrit::addEntry(entries, QStringLiteral("*.rtf  ")), AddDecision::Accept);
    // An accepted entry starts unticked. Ticking this one shows in the saved bytes that its flag
    // and its leading blanks are both kept.
    entries[1].ticked = true;
    QCOMPARE(saveFilterEntries(m_path, entries), std::nullopt);
    QCOMPARE(readBytes(m_path), QByteArray("1*.txt\r\n1  *.doc\r\n0*.rtf  \r\n"));

    // Trimming on load cuts the trailing blanks of "0*.rtf  ", while the blanks in "1  *.doc" are
    // shielded by the flag before them. The extension is what follows the first two characters of
    // the text, so "  *.doc" yields "*.DOC", which is not "DOC".
    const FilterEntries reopened = loadFilterEntries(m_path).entries;
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(reopened, (FilterEntries{on("*.txt"), on("  *.doc"), off("*.rtf")}));
    // The blanks after the flag make '  *.doc' an entry that never matches.
    QCOMPARE(FilterSession(true, m_path).test(QStringLiteral("a.doc")), std::optional<quint8>(0));
}

// Positions count from 0. Those outside the list, -1 and 3 for three entries, must leave it as it
// is.
void TestFilterEntries::deleteEntry_data()
{
    QTest::addColumn<FilterEntries>("entries");
    QTest::addColumn<int>("current");
    QTest::addColumn<FilterEntries>("expected");

    const FilterEntries three{off("*.a"), on("*.b"), off("*.c")};
    QTest::newRow("middle") << three << 1 << FilterEntries{off("*.a"), off("*.c")};
    QTest::newRow("first") << three << 0 << FilterEntries{on("*.b"), off("*.c")};
    QTest::newRow("last") << three << 2 << FilterEntries{off("*.a"), on("*.b")};
    QTest::newRow("no current entry") << three << -1 << three;
    QTest::newRow("past the end") << three << 3 << three;
    QTest::newRow("empty list") << FilterEntries{} << 0 << FilterEntries{};
}

void TestFilterEntries::deleteEntry()
{
    QFETCH(FilterEntries, entries);
    QFETCH(int, current);
    QFETCH(FilterEntries, expected);
    // Worked out before the call, which alters entries. The return value must be true exactly when
    // an entry was removed.
    const bool changes = expected != entries;
    QCOMPARE(zembrit::deleteEntry(entries, current), changes);
    QCOMPARE(entries, expected);
}

void TestFilterEntries::deletingEveryEntryLeavesAnEmptyFile()
{
    // No file exists yet, so loading makes the defaults with their six entries.
    FilterEntries entries = loadFilterEntries(m_path).entries;
    QCOMPARE(entries.size(), 6);
    // Deleting from an empty list returns false, and that ends the loop.
    while (zembrit::deleteEntry(entries, 0)) {
    }
    QVERIFY(entries.isEmpty());
    QCOMPARE(saveFilterEntries(m_path, entries), std::nullopt);
    QCOMPARE(readBytes(m_path), QByteArray(""));

    // From then on nothing passes, and the defaults do not come back.
    QCOMPARE(FilterSession(true, m_path).test(QStringLiteral("a.txt")), std::optional<quint8>(0));
    QVERIFY(loadFilterEntries(m_path).entries.isEmpty());
    QCOMPARE(readBytes(m_path), QByteArray(""));
}

// The step is passed as an int, so the enum needs no metatype of its own.
void TestFilterEntries::failuresNameTheFile_data()
{
    // save: OK writes the list; otherwise the dialog loads it, with a folder where the file
    // should be. file: below the test folder.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("step");
    // A folder of that name does not count as a filter file, so loading tries to make one and
    // fails at the Create step.
    QTest::newRow("load: folder of that name")
        << false << "zembrit.dat" << int(FilterFileError::Step::Create);
    // The folder "gone" is never made. Saving does not create it and fails at the Write step.
    QTest::newRow("save: folder gone")
        << true << "gone/zembrit.dat" << int(FilterFileError::Step::Write);
}

void TestFilterEntries::failuresNameTheFile()
{
    QFETCH(bool, save);
    QFETCH(QString, file);
    QFETCH(int, step);
    const QString path = m_dir->filePath(file);

    std::optional<FilterFileError> error;
    if (save) {
        error = saveFilterEntries(path, FilterEntries{on("*.txt")});
    } else {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("zembrit.dat")));
        const LoadedEntries loaded = loadFilterEntries(path);
        QVERIFY(loaded.entries.isEmpty());
        error = loaded.error;
    }
    // QVERIFY leaves the function when it fails, so the lines below never dereference an empty
    // optional.
    QVERIFY(error);
    QCOMPARE(int(error->step), step);
    QCOMPARE(error->path, path);
    QVERIFY(!error->reason.isEmpty());
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestFilterEntries)
#include "tst_filterentries.moc"
