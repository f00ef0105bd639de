// Text, file, directory and volume operations of the platform layer, without a window.
#include "core/platform/appinfo.h"
#include "core/platform/directory.h"
#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/platform/textfile.h"
#include "core/platform/textops.h"
#include "core/platform/volumes.h"

#include "common/testfiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zembrit;

using testfiles::readBytes;
using testfiles::writeBytes;

// Checks the platform layer through its free functions, from text trimming to drives, with no
// window. Slots run in the order declared, and each makes its own temporary folder where it needs
// files, so none relies on files left by another. The volume source and the remembered directories
// belong to the whole process; a slot that sets them puts them back at its end, because later
// slots read the machine's real drives. Functions that can fail return the reason as text, so an
// empty string means success throughout.
class PlatformCoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the slot ending in _data first, then runs its partner once for each row added,
    // so the two names must stay in step.
    void trimSpaces_data();
    void trimSpaces();
    void textViews();
    void splitLines_data();
    void splitLines();
    void textFileRoundTrip();
    void textFileErrors();
    void textFileBounds_data();
    void textFileBounds();
    void paths_data();
    void paths();
    void existenceTests();
    void copyReplacesOlderCopy();
    void makeFolder();
    void systemNames_data();
    void systemNames();
    void systemNamesOfAnyBytes();
    void namesThatNoSystemNameHas();
    void listingSortsAndHides();
    void listingKeepsEachNamesBytes();
    void listingReportsUnreadable();
    void volumesAndDriveDirectories();
    void drivesFromMountTable_data();
    void drivesFromMountTable();
    void systemDrives();
    void programFolderRuleHalves();
};

// Pins down that U+0020 alone is trimmed. Tabs, line ends and the full-width space U+3000 are
// content, which QString::trimmed() would strip, so it cannot stand in for this function.
void PlatformCoreTest::trimSpaces_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << "";
    QTest::newRow("both ends") << "  x y  "
                               << "x y";
    QTest::newRow("tab stays") << "\tx\t"
                               << "\tx\t";
    // Trimming ends at the first character that is no space: the outer spaces go, the tab behind
    // the first one stays.
    QTest::newRow("spaces outside tab") << " \tx "
                                        << "\tx";
    QTest::newRow("line ends stay") << "x\r\n"
                                    << "x\r\n";
    QTest::newRow("full-width space stays")
        << QStringLiteral("\u3000x\u3000") << QStringLiteral("\u3000x\u3000");
}

void PlatformCoreTest::trimSpaces()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The namespace is spelled out because the slot has the same name as the function and would be
    // found first. The same holds for splitLines, makeFolder and drivesFromMountTable below.
    QCOMPARE(zembrit::trimSpaces(input), expected);
}

void PlatformCoreTest::textViews()
{
    // Positions count from 1: in "x.tar.gz" the dots stand at 2 and 6, and the last one counts.
    // That leaves 0 free to mean that there is no dot.
    QCOMPARE(lastDot(QStringLiteral("x.tar.gz")), 6);
    QCOMPARE(lastDot(QStringLiteral("README")), 0);
    // The start is counted from 1 as well, so position 4 of "1*.txt" is the first "t". A caller
    // can pass the position after a dot directly.
    QCOMPARE(restFrom(QStringLiteral("1*.txt"), 4), QStringLiteral("txt"));
    // Position 4 is one past the end of the three characters, as happens when the dot comes last.
    // This and the far larger 9 below give an empty text, not a failure.
    QCOMPARE(restFrom(QStringLiteral("1*."), 4), QString());
    QCOMPARE(restFrom(QStringLiteral("1"), 9), QString());
    QCOMPARE(upperCase(QStringLiteral("Index.htm")), QStringLiteral("INDEX.HTM"));
    QCOMPARE(numberText(0), QStringLiteral("0"));
    // One more than a signed 16-bit number can hold, so a narrower type on the way would show
    // here.
    QCOMPARE(numberText(32768), QStringLiteral("32768"));
    // A number that is not negative gets a space where the minus sign would stand, zero included.
    QCOMPARE(signedNumberText(3), QStringLiteral(" 3"));
    QCOMPARE(signedNumberText(0), QStringLiteral(" 0"));
    QCOMPARE(signedNumberText(-2), QStringLiteral("-2"));
}

// A line ends at LF, and one CR directly before it belongs to the ending. An ending closes a line
// and opens none, so "a\nb\n" gives two lines, not a third empty one.
void PlatformCoreTest::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("LF") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("no final line end") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("lone CR stays in the line") << "a\rb\n" << QStringList{"a\rb"};
    // Mixed endings in one text: LF, CR LF and LF close three lines with nothing in them, and each
    // is kept.
    QTest::newRow("empty lines") << "\n\r\n\n" << QStringList{"", "", ""};
    // Just the CR next to the LF is dropped; the one before it is content and stays.
    QTest::newRow("CR before CR LF") << "a\r\r\n" << QStringList{"a\r"};
}

void PlatformCoreTest::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(zembrit::splitLines(text), lines);
}

void PlatformCoreTest::textFileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    // The empty text in the middle checks that a blank line survives, and the Chinese one that the
    // file is written as UTF-8.
    QCOMPARE(writeTextLines(path, {QStringLiteral("1*.txt"), QString(), QStringLiteral("中文")}),
             QString());
    // Compared as bytes, because reading the file back would accept LF alone too. Every line ends
    // in CR LF on all platforms, the last one included.
    QCOMPARE(readBytes(path), QByteArray("1*.txt\r\n\r\n\xe4\xb8\xad\xe6\x96\x87\r\n"));
    const TextLines read = readTextLines(path, 1024, 10);
    QVERIFY(read.ok());
    QCOMPARE(read.lines, (QStringList{"1*.txt", "", QStringLiteral("中文")}));
    // Writing over an existing file replaces its content whole.
    QCOMPARE(writeTextLines(path, {}), QString());
    // No lines give a file of zero bytes, not one blank line.
    QCOMPARE(readBytes(path), QByteArray());
}

// The reader stops at its bounds, to the byte and the line, and takes only UTF-8 text.
void PlatformCoreTest::textFileBounds_data()
{
    using Refusal = TextLines::Refusal;
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Refusal>("refusal");
    // Bounds of the rows: 16 bytes, 3 lines.
    QTest::addRow("16 bytes") << QByteArray("1*.txt\r\n1*.htm\r\n") << Refusal::None;
    // One byte over: 8 for the first line with its CR LF and 9 for the second make 17. Line ends
    // count towards the size.
    QTest::addRow("17 bytes") << QByteArray("1*.txt\r\n1*.html\r\n") << Refusal::TooLarge;
    // A last line without its end still counts as a line, so this is exactly three, the most
    // allowed.
    QTest::addRow("3 lines, the last without its end") << QByteArray("a\nb\nc") << Refusal::None;
    QTest::addRow("3 lines") << QByteArray("a\nb\nc\n") << Refusal::None;
    // Seven bytes are well under the size bound, so it is the line bound that refuses this one.
    QTest::addRow("4 lines") << QByteArray("a\nb\nc\nd") << Refusal::TooLarge;
    QTest::addRow("4 empty lines") << QByteArray("\n\n\n\n") << Refusal::TooLarge;
    QTest::addRow("empty") << QByteArray() << Refusal::None;
    // The length is given because the constructor would otherwise stop at the NUL and leave
    // "1*.txt", which is accepted. The 8 bytes are six characters, the NUL and the LF.
    QTest::addRow("a NUL byte") << QByteArray("1*.txt\0\n", 8) << Refusal::NotText;
    // 0xB6 can only continue a UTF-8 sequence, and none has begun before it.
    QTest::addRow("not UTF-8") << QByteArray("1*.\xb6\xd4\n") << Refusal::NotText;
}

void PlatformCoreTest::textFileBounds()
{
    QFETCH(QByteArray, content);
    QFETCH(TextLines::Refusal, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    QFile file(path);
    // Written as raw bytes, since writeTextLines would add its own line ends and could not produce
    // the malformed rows.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // Closing flushes the buffered bytes; without it the reader could find a shorter file.
    file.close();
    const TextLines read = readTextLines(path, 16, 3);
    QCOMPARE(read.refusal, refusal);
    // A refusal is no read error: the file was read but not accepted, so the error text stays
    // empty and the reason is in refusal alone.
    QCOMPARE(read.error, QString());
    // Accepted content must split as splitLines does it. Refused content gives no lines at all,
    // not those up to the bound.
    if (refusal == TextLines::Refusal::None)
        QCOMPARE(read.lines, zembrit::splitLines(QString::fromUtf8(content)));
    else
        QCOMPARE(read.lines, QStringList());
}

void PlatformCoreTest::textFileErrors()
{
    QTemporaryDir dir;
    // The opposite of a refusal: a file that cannot be opened fills the error text.
    const TextLines missing = readTextLines(dir.filePath(QStringLiteral("none.dat")), 1024, 10);
    QVERIFY(!missing.ok());
    QVERIFY(!missing.error.isEmpty());
    // A folder in the way of the file: the write fails with a reason and nothing is left behind.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("busy")));
    QVERIFY(!writeTextLines(dir.filePath(QStringLiteral("busy")), {QStringLiteral("x")}).isEmpty());
    // Missing parent folders are not made on the way, and having no lines to write does not turn
    // the failure into a success.
    QVERIFY(!writeTextLines(dir.filePath(QStringLiteral("no/such/dir.dat")), {}).isEmpty());
}

void PlatformCoreTest::paths_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
#ifdef Q_OS_WIN
    QTest::newRow("ordinary") << "C:\\Users\\u"
                              << "a.txt"
                              << "C:\\Users\\u\\a.txt";
    // A root already ends in its separator, so joining must not add a second one.
    QTest::newRow("root keeps one separator") << "C:\\"
                                              << "a.txt"
                                              << "C:\\a.txt";
    // Spaces around a name are part of it, since a file may really be called that; joining must
    // not trim them.
    QTest::newRow("name untouched") << "D:\\d"
                                    << " a b.txt "
                                    << "D:\\d\\ a b.txt ";
#else
    QTest::newRow("ordinary") << "/home/u"
                              << "a.txt"
                              << "/home/u/a.txt";
    QTest::newRow("root keeps one separator") << "/"
                                              << "a.txt"
                                              << "/a.txt";
    QTest::newRow("name untouched") << "/d"
                                    << " a b.txt "
                                    << "/d/ a b.txt ";
#endif
}

void PlatformCoreTest::paths()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(joinPath(directory, name), joined);
#ifdef Q_OS_WIN
    // A trailing separator is dropped except at a root, where "C:" without it would mean the
    // current directory of that drive.
    QCOMPARE(displayPath(QStringLiteral("C:/")), QStringLiteral("C:\\"));
    QCOMPARE(displayPath(QStringLiteral("C:/Users/u/")), QStringLiteral("C:\\Users\\u"));
#else
    // The slash of the root is the whole path, so it stays, while the one after "/home/u" goes.
    QCOMPARE(displayPath(QStringLiteral("/")), QStringLiteral("/"));
    QCOMPARE(displayPath(QStringLiteral("/home/u/")), QStringLiteral("/home/u"));
#endif
}

void PlatformCoreTest::existenceTests()
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    writeBytes(d.filePath(QStringLiteral("plain")), "x");
    writeBytes(d.filePath(QStringLiteral(".hidden")), "x");
    QVERIFY(d.mkdir(QStringLiteral("folder")));
    // A link whose target was never made. Looking through it finds nothing, yet its name is taken
    // in the folder.
    QVERIFY(
        QFile::link(d.filePath(QStringLiteral("gone")), d.filePath(QStringLiteral("dangling"))));

    QVERIFY(ordinaryFileExists(d.filePath(QStringLiteral("plain"))));
    // Not ordinary, although entryExists finds it below. The two questions differ for hidden files
    // and folders, so one cannot replace the other.
    QVERIFY(!ordinaryFileExists(d.filePath(QStringLiteral(".hidden"))));
    QVERIFY(!ordinaryFileExists(d.filePath(QStringLiteral("folder"))));
    QVERIFY(!ordinaryFileExists(d.filePath(QStringLiteral("none"))));

    QVERIFY(entryExists(d.filePath(QStringLiteral("plain"))));
    QVERIFY(entryExists(d.filePath(QStringLiteral(".hidden"))));
    QVERIFY(entryExists(d.filePath(QStringLiteral("folder"))));
    // entryExists asks about the link itself. A test that follows links, as QFile::exists does,
    // would call this name free.
    QVERIFY(entryExists(d.filePath(QStringLiteral("dangling"))));
    QVERIFY(!entryExists(d.filePath(QStringLiteral("none"))));
}

void PlatformCoreTest::copyReplacesOlderCopy()
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    writeBytes(d.filePath(QStringLiteral("a.txt")), "new");
    // Longer than the new content on purpose: 16 bytes against 3, so a copy that overwrites
    // without truncating would leave a tail.
    writeBytes(d.filePath(QStringLiteral("copy.txt")), "older and longer");
    QCOMPARE(
        copyFileOver(d.filePath(QStringLiteral("a.txt")), d.filePath(QStringLiteral("copy.txt"))),
        QString());
    QCOMPARE(readBytes(d.filePath(QStringLiteral("copy.txt"))), QByteArray("new"));
    QVERIFY(!copyFileOver(d.filePath(QStringLiteral("missing")), d.filePath(QStringLiteral("c2")))
                 .isEmpty());
}

void PlatformCoreTest::makeFolder()
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    QCOMPARE(zembrit::makeFolder(d.filePath(QStringLiteral("bak"))), QString());
    // A folder that is already there counts as success, so callers need not ask first.
    QCOMPARE(zembrit::makeFolder(d.filePath(QStringLiteral("bak"))), QString()); // already there
    writeBytes(d.filePath(QStringLiteral("file")), "x");
    // A file holding the name is a failure, unlike a folder.
    QVERIFY(!zembrit::makeFolder(d.filePath(QStringLiteral("file"))).isEmpty());
    // One level is made at most: with "no" missing, "no/such" fails.
    QVERIFY(!zembrit::makeFolder(d.filePath(QStringLiteral("no/such"))).isEmpty());
}

// Names as the system spells them: valid UTF-8 is read as its text; each other byte is carried
// as one lone surrogate and shown as U+FFFD; either way the bytes come back exactly.
void PlatformCoreTest::systemNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("a.txt") << QStringLiteral("a.txt")
                           << QStringLiteral("a.txt");
    QTest::newRow("UTF-8") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87.txt")
                           << QStringLiteral("中文.txt") << QStringLiteral("中文.txt");
    QTest::newRow("beyond U+FFFF") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("\U0001F600")
                                   << QStringLiteral("\U0001F600");
    // A name that really contains U+FFFD is plain text. It is shown exactly like the stray-byte
    // row below, but the names differ, which keeps the two files apart.
    QTest::newRow("U+FFFD itself")
        << QByteArray("bad\xEF\xBF\xBD.txt") << QStringLiteral("bad\uFFFD.txt")
        << QStringLiteral("bad\uFFFD.txt");
    // The carrier is U+DC00 plus the byte, so 0xFF becomes U+DCFF. Valid UTF-8 never decodes to a
    // lone surrogate, so a carried byte cannot be confused with text.
    QTest::newRow("a stray byte") << QByteArray("bad\xFF.txt")
                                  << QString::fromUtf16(u"bad\xDCFF.txt")
                                  << QStringLiteral("bad\uFFFD.txt");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9") << QString::fromUtf16(u"caf\xDCE9")
                             << QStringLiteral("caf\uFFFD");
    // E4 announces three bytes but a dot comes after two, so E4 and B8 are carried one by one. The
    // dot reads as itself, and the E4 at the end is cut off too.
    QTest::newRow("cut-off sequence")
        << QByteArray("\xE4\xB8.\xE4") << QString::fromUtf16(u"\xDCE4\xDCB8.\xDCE4")
        << QStringLiteral("\uFFFD\uFFFD.\uFFFD");
    // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow. Taking them as
    // text would put a lone surrogate into the name that stands for no byte.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QString::fromUtf16(u"\xDCED\xDCA0\xDC80")
        << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    // A two-byte spelling of "/", which needs one byte. Decoding it would put a path separator
    // into a file name.
    QTest::newRow("too long a form")
        << QByteArray("\xC0\xAF") << QString::fromUtf16(u"\xDCC0\xDCAF")
        << QStringLiteral("\uFFFD\uFFFD");
    // The sequence would decode to U+110000, one past the last code point, so its four bytes are
    // carried singly.
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QString::fromUtf16(u"\xDCF4\xDC90\xDC80\xDC80")
        << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    // Reading picks up again right after the bad byte; one stray byte does not spoil the valid
    // text behind it.
    QTest::newRow("valid after stray") << QByteArray("\xFF\xE4\xB8\xAD")
                                       << QString::fromUtf16(u"\xDCFF"
                                                             u"中")
                                       << QStringLiteral("\uFFFD中");
}

void PlatformCoreTest::systemNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(nameFromSystem(bytes), name);
    // The way back must restore the very bytes, or a file that was listed could not be opened by
    // its name.
    QCOMPARE(nameToSystem(name), bytes);
    // The shown form loses information and is for display; it cannot be turned back into the name.
    QCOMPARE(shownName(name), shown);
}

// Any bytes at all come back exactly, and two different names never read as one.
void PlatformCoreTest::systemNamesOfAnyBytes()
{
    QRandomGenerator random(20); // the same names on every run
    // Two ASCII characters, continuation bytes and lead bytes from the edges of their ranges.
    // Drawing mostly from these gives many nearly valid sequences, which evenly spread bytes would
    // seldom form.
    const QByteArray alphabet(
        "a.\x80\xBF\xC2\xC3\xDF\xE0\xE4\xED\xEF\xF0\xF4\xF5\xFF\xA0\x9F\x90\x8F");
    QHash<QString, QByteArray> seen;
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes;
        const int size = 1 + int(random.bounded(8));
        for (int j = 0; j < size; ++j) {
            // About one byte in three comes from the full range 1 to 255. NUL is left out because
            // no file name can hold it.
            bytes += random.bounded(3) == 0 ? char(1 + random.bounded(255))
                                            : alphabet.at(random.bounded(alphabet.size()));
        }
        const QString name = nameFromSystem(bytes);
        QCOMPARE(nameToSystem(name), bytes);
        // Carrying bytes is for invalid input alone; a valid name must read exactly as Qt decodes
        // it.
        if (bytes.isValidUtf8())
            QCOMPARE(name, QString::fromUtf8(bytes));
        const auto other = seen.constFind(name);
        // Short names do come up again in 20000 draws, so meeting a name twice is fine if its
        // bytes are the same. A failure prints the bytes in hex.
        QVERIFY2(other == seen.cend() || *other == bytes, bytes.toHex().constData());
        seen.insert(name, bytes);
    }
}

// No name read has a NUL or a lone surrogate outside the carried bytes: such a text has no bytes
// on disk and is said so, never turned into another name.
void PlatformCoreTest::namesThatNoSystemNameHas()
{
    // QStringLiteral takes its length from the literal, so the NUL and the "b" behind it are
    // really passed. An empty result means that the text has no system name.
    QCOMPARE(nameToSystem(QStringLiteral("a\0b")), QByteArray());
    // The literal is in two parts because "b" is a hex digit and would be read as part of the
    // escape.
    QCOMPARE(nameToSystem(QStringView(u"a\xD800"
                                      "b")),
             QByteArray());
    // U+DC41 would stand for the byte 0x41, but "A" is valid by itself and never carried.
    // Accepting it would give the name "aA" a second spelling.
    QCOMPARE(nameToSystem(QStringView(u"a\xDC41")), QByteArray());
    // Display is more forgiving than conversion: a surrogate that carries no byte is still shown
    // as U+FFFD.
    QCOMPARE(shownName(QString(QChar(0xD800))), QStringLiteral("\uFFFD"));
}

void PlatformCoreTest::listingSortsAndHides()
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    for (const char *name : {"b.txt", "A.txt", "C.htm", ".hidden", "中文.txt"})
        writeBytes(d.filePath(QString::fromUtf8(name)), "x");
    QVERIFY(d.mkdir(QStringLiteral("sub")));
    QVERIFY(d.mkdir(QStringLiteral("Alpha")));
    QVERIFY(d.mkdir(QStringLiteral(".git")));
#ifdef Q_OS_WIN
    // Windows names are blind to case, and QFile::link makes a shortcut there, not a link.
    // Hidden means the hidden attribute, dot or not.
    writeBytes(d.filePath(QStringLiteral("secret.txt")), "x");
    const QString secret = QDir::toNativeSeparators(d.filePath(QStringLiteral("secret.txt")));
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t *>(secret.utf16()),
                               FILE_ATTRIBUTE_HIDDEN));
    const QStringList expected = {"A.txt", "b.txt", "C.htm", QStringLiteral("中文.txt")};
#else
    // Differs from "A.txt" in case alone, which checks that the order between such names is fixed:
    // the capital comes first.
    writeBytes(d.filePath(QStringLiteral("a.txt")), "x");
    // A link to a file is listed among the files under its own name.
    QVERIFY(
        QFile::link(d.filePath(QStringLiteral("b.txt")), d.filePath(QStringLiteral("link.txt"))));
    const QStringList expected = {"A.txt", "a.txt",    "b.txt",
                                  "C.htm", "link.txt", QStringLiteral("中文.txt")};
#endif

    const DirectoryListing files = listFiles(dir.path());
    QVERIFY(files.ok());
    QCOMPARE(files.names, expected);
    const DirectoryListing folders = listFolders(dir.path());
    // The folder made second comes first, so the order is by name, not by creation, and ".git" is
    // left out.
    QCOMPARE(folders.names, (QStringList{"Alpha", "sub"}));
}

// Two names that look the same are listed as two, each as its own bytes, and a folder whose
// name is no text can be listed by the name the listing gave it.
void PlatformCoreTest::listingKeepsEachNamesBytes()
{
#ifdef Q_OS_WIN
    QSKIP("names of bytes that are no text are a POSIX facility (Windows names are UTF-16)");
#else
    QTemporaryDir dir;
    // The calls below take bytes, so the temporary folder's path is turned back into them first.
    const QByteArray raw = nameToSystem(dir.path());
    // In the listing's order: a carried byte sorts before U+FFFD.
    const QList<QByteArray> names{"bad\xFF.txt", "bad\xEF\xBF\xBD.txt", "sub\xFE/in.txt"};
    // System calls are used because they take the exact bytes, with no conversion of the name in
    // between.
    QVERIFY(::mkdir((raw + "/sub\xFE").constData(), 0755) == 0);
    for (const QByteArray &name : names) {
        const int fd = ::open((raw + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Declared after dir, so it runs before dir removes its own folder. The files go first because
    // rmdir refuses a folder that is not empty.
    const auto removeAll = qScopeGuard([&] {
        for (const QByteArray &name : names)
            ::unlink((raw + '/' + name).constData());
        ::rmdir((raw + "/sub\xFE").constData());
    });

    const DirectoryListing files = listFiles(dir.path());
    QVERIFY(files.ok());
    // Two, not three: the last of the names lies inside the subfolder, and a listing does not
    // descend.
    QCOMPARE(files.names.size(), 2);
    QCOMPARE(nameToSystem(files.names[0]), names[0]);
    QCOMPARE(nameToSystem(files.names[1]), names[1]);
    const DirectoryListing folders = listFolders(dir.path());
    QCOMPARE(folders.names.size(), 1);
    QCOMPARE(nameToSystem(folders.names[0]), QByteArray("sub\xFE"));
    // The listed name goes back in unchanged, joined to its parent. Using the shown form here
    // would look for a folder with U+FFFD in its name.
    const DirectoryListing inside = listFiles(dir.path() + u'/' + folders.names[0]);
    QVERIFY2(inside.ok(), qPrintable(inside.error));
    QCOMPARE(inside.names, QStringList{QStringLiteral("in.txt")});
#endif
}

void PlatformCoreTest::listingReportsUnreadable()
{
    QTemporaryDir dir;
    const DirectoryListing missing = listFiles(dir.filePath(QStringLiteral("gone")));
    QVERIFY(!missing.ok());
    // An unreadable folder also gives no names, so callers must ask ok() to tell it from an empty
    // one.
    QVERIFY(missing.names.isEmpty());
    writeBytes(dir.filePath(QStringLiteral("plain")), "x");
    QVERIFY(!listFolders(dir.filePath(QStringLiteral("plain"))).ok());
}

void PlatformCoreTest::volumesAndDriveDirectories()
{
    QTemporaryDir dir;
    // Drives are named in the system's own form (backslashes on Windows).
    const QString a = displayPath(dir.filePath(QStringLiteral("a")));
    const QString ab = joinPath(a, QStringLiteral("b"));
    const QString x = QDir::separator() + QStringLiteral("x");
    const QString top = displayPath(QDir::rootPath()); // "/", or "C:\\" on Windows
    // Given out of order and without the root, so that the sorting and the added root can be seen.
    // None of these folders exists on disk; whether a drive is ready comes from the source.
    setVolumeSource([&] { return QList<Volume>{{ab, true}, {a, false}}; });
    QCOMPARE(volumes().size(), 3);
    QCOMPARE(volumes().at(0).root, top); // the root first, though not listed
    QCOMPARE(volumes().at(1).root, a);   // then sorted
    QCOMPARE(volumeRootOf(ab + x), ab);  // the longest root wins
    QCOMPARE(volumeRootOf(dir.filePath(QStringLiteral("a/b/x"))), ab); // any separators
    QCOMPARE(volumeRootOf(a + x), a);
    // The path ends in "abc", which begins with the text of drive "a" but has no separator after
    // it. Comparing bare text would put it on the wrong drive.
    QCOMPARE(volumeRootOf(a + QStringLiteral("bc")), top); // not a path prefix
    QVERIFY(volumeReady(ab));
    QVERIFY(!volumeReady(a));
    // The folder exists, but it is no drive's root, and readiness is a question about drives.
    QVERIFY(!volumeReady(dir.path()));

    forgetDirectories();
    QCOMPARE(rememberedDirectory(ab), ab); // never visited: its root
    // The folder is filed under the drive that volumeRootOf finds for it, here ab. It was never
    // created, and remembering does not check that.
    rememberDirectory(joinPath(ab + x, QStringLiteral("y")));
    QCOMPARE(rememberedDirectory(ab), joinPath(ab + x, QStringLiteral("y")));
    // The remembered folder lies below "a" as well, but belongs to the drive with the longest
    // root, so "a" still answers with its own root.
    QCOMPARE(rememberedDirectory(a), a);
    // The source refers to local variables of this slot, so it must be dropped before they go.
    setVolumeSource({});
    forgetDirectories();
}

namespace
{
// Rows in the form of /proc/mounts: device, mount point, type (further fields are ignored).
QList<Volume> mountRows(const QString &table)
{
    QList<Volume> rows;
    for (const QString &line : table.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // Every row counts as ready, and the device is dropped: the filter under test gets just
        // the mount point and the type.
        rows.append(Volume{fields.at(1), true, fields.at(2).toLatin1()});
    }
    return rows;
}

// Keeps the order, so that comparing the result checks the sorting as well as the choice of
// drives.
QStringList roots(const QList<Volume> &drives)
{
    QStringList result;
    for (const Volume &v : drives)
        result << v.root;
    return result;
}
} // namespace

void PlatformCoreTest::drivesFromMountTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("drives");
    QTest::addColumn<QString>("inside"); // a path on the last drive listed
    // "/" is listed although the table has no row for it, so that every absolute path lies on some
    // drive.
    QTest::newRow("no root listed, as in a chroot")
        << "/dev/sdb1 /home ext4 rw 0 0\n"
           "/dev/sdc1 /media/ann/STICK vfat rw 0 0\n"
        << QStringList{"/", "/home", "/media/ann/STICK"} << "/media/ann/STICK/x/y.txt";
    // The two tmpfs mounts go by their type, though one is a parent of the USB drive, which stays.
    // The result is sorted by path, not in table order.
    QTest::newRow("removable media under /run/media and /media")
        << "/dev/sda1 / ext4 rw 0 0\n"
           "tmpfs /run tmpfs rw 0 0\n"
           "tmpfs /run/user/1000 tmpfs rw 0 0\n"
           "/dev/sdb1 /run/media/ann/USB vfat rw 0 0\n"
           "/dev/sdc1 /media/bob/DISK exfat rw 0 0\n"
        << QStringList{"/", "/media/bob/DISK", "/run/media/ann/USB"} << "/run/media/ann/USB/a";
    // The proc and sysfs mounts under /srv and /mnt show that a filter on well-known paths such as
    // /proc would not be enough.
    QTest::newRow("pseudo file systems left out by type, wherever they are")
        << "proc /proc proc rw 0 0\n"
           "sysfs /sys sysfs rw 0 0\n"
           "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
           "devpts /dev/pts devpts rw 0 0\n"
           "/dev/sda1 / ext4 rw 0 0\n"
           "proc /srv/jail/proc proc rw 0 0\n"
           "sysfs /mnt/sys sysfs rw 0 0\n"
           "/dev/sda2 /home ext4 rw 0 0\n"
        << QStringList{"/", "/home"} << "/home/ann";
    // The overlay counts as a real drive here. /etc/hosts is left out although it has the same
    // type as /data, so the type alone does not decide.
    QTest::newRow("overlay root of a container")
        << "overlay / overlay rw,lowerdir=/l,upperdir=/u,workdir=/w 0 0\n"
           "proc /proc proc rw 0 0\n"
           "tmpfs /dev tmpfs rw 0 0\n"
           "devpts /dev/pts devpts rw 0 0\n"
           "shm /dev/shm tmpfs rw 0 0\n"
           "/dev/vda1 /etc/hosts ext4 rw 0 0\n"
           "/dev/vda1 /data ext4 rw 0 0\n"
        << QStringList{"/", "/data"} << "/data/in/there";
    // Two rows for "/" become one drive, and "/srv//files/" is tidied to "/srv/files". Left as
    // written, it would not match the start of ordinary paths.
    QTest::newRow("root mounted twice, listed last, written untidily")
        << "/dev/sdb1 /srv//files/ xfs rw 0 0\n"
           "rootfs / rootfs rw 0 0\n"
           "/dev/sda1 / ext4 rw 0 0\n"
        << QStringList{"/", "/srv/files"} << "/srv/files/a";
}

void PlatformCoreTest::drivesFromMountTable()
{
#ifdef Q_OS_WIN
    QSKIP("the mount table is a Linux facility; Windows drives are the drive letters");
#endif
    QFETCH(QString, table);
    QFETCH(QStringList, drives);
    QFETCH(QString, inside);
    const QList<Volume> rows = mountRows(table);
    QCOMPARE(roots(zembrit::drivesFromMountTable(rows)), drives);

    // The test seam goes through the same filter.
    setVolumeSource([&] { return rows; });
    QCOMPARE(roots(volumes()), drives);
    // The path lies below both "/" and the last drive, and the longer root must win.
    QCOMPARE(volumeRootOf(inside), drives.last());
    // No drive in any of the tables covers /etc, so it falls to the root, even where /etc/hosts is
    // mounted.
    QCOMPARE(volumeRootOf(QStringLiteral("/etc")), QStringLiteral("/"));
    // This holds for the table without a root row too, so the root that was added counts as ready.
    QVERIFY(volumeReady(QStringLiteral("/")));
    setVolumeSource({});
}

void PlatformCoreTest::systemDrives()
{
#ifdef Q_OS_WIN
    // Windows drives are their letters, "C:", each once; the system drive is ready and holds
    // its root folder.
    const QList<Volume> drives = volumes();
    QVERIFY(!drives.isEmpty());
    QStringList letters;
    for (const Volume &drive : drives) {
        // Exactly a capital letter and a colon, without a separator. A drive spelled in two ways
        // would slip past the check for duplicates.
        QVERIFY2(drive.root.size() == 2 && drive.root[0].isUpper() && drive.root[1] == u':',
                 qPrintable(drive.root));
        QVERIFY2(!letters.contains(drive.root), qPrintable(drive.root));
        letters << drive.root;
    }
    // rootPath() gives a form like "C:/", and its first two characters are the drive as volumes()
    // names it.
    const QString system = QDir::rootPath().left(2).toUpper();
    QCOMPARE(volumeRootOf(QDir::toNativeSeparators(QDir::rootPath()) + QStringLiteral("x")),
             system);
    QVERIFY(volumeReady(system));
#else
    // This machine's own mount table: the root first, every drive once and a folder.
    const QList<Volume> drives = volumes();
    // The drives differ from machine to machine, so the checks from here on are rules that hold
    // for any of them, not a fixed list.
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.first().root, QStringLiteral("/"));
    QStringList seen;
    for (const Volume &v : drives) {
        QVERIFY2(!seen.contains(v.root), qPrintable(v.root));
        seen << v.root;
        // Only a ready drive has to be a folder that can be looked at.
        if (v.ready)
            QVERIFY2(QFileInfo(v.root).isDir(), qPrintable(v.root));
        QVERIFY2(v.type != "proc" && v.type != "sysfs" && v.type != "tmpfs",
                 qPrintable(v.root + u' ' + QString::fromLatin1(v.type)));
    }
    QVERIFY(!volumeRootOf(QDir::currentPath()).isEmpty());
#endif
}

void PlatformCoreTest::programFolderRuleHalves()
{
    QTemporaryDir dir;
    QVERIFY(folderWritable(dir.path()));
    // A missing folder is not writable, and asking must not create it, which the listing below
    // would show.
    QVERIFY(!folderWritable(dir.filePath(QStringLiteral("missing"))));
    // Asking leaves nothing behind.
    QVERIFY(QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
#ifdef Q_OS_WIN
    // The user's roaming application data, named after the program.
    QCOMPARE(userSettingsFolder(), QDir::toNativeSeparators(qEnvironmentVariable("APPDATA") + u'/' +
                                                            QCoreApplication::applicationName()));
#else
    // Just the end is compared, because the folder above it depends on the user's environment.
    QVERIFY(userSettingsFolder().endsWith(u'/' + QCoreApplication::applicationName()));
#endif
}

// Creates a QCoreApplication, so the tests run without a display while applicationName() still
// works. The include below brings in the code moc generates for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(PlatformCoreTest)
#include "tst_platformcore.moc"
