// The batch replace without a window: the case-blind replacement, one file's rewrite (content,
// line ends, encodings, backups, atomic replace) and the run over a list.
#include "core/files/contentdigest.h"
#include "core/files/testhooks.h"
#include "core/platform/utf8.h"
#include "core/run/commit.h"
#include "core/run/rewrite.h"
#include "core/run/run.h"
#include "core/run/runrecord.h"
#include "core/run/undo.h"
#include "core/search/textstream.h"
#include "core/text/bytecheck.h"
#include "core/text/textreader.h"
#include "core/text/utf8valid.h"

#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <map>
#include <random>

using namespace zembrit;
using namespace Qt::StringLiterals;
using testfiles::allEntries;
using testfiles::bytes;
using testfiles::readBytes;
using testfiles::writeBytes;
using testsystem::inode;

enum class ByteCheck { Utf8, HasNul, NotUtf8 };
Q_DECLARE_METATYPE(FileOutcome::Kind)
Q_DECLARE_METATYPE(ByteCheck)
Q_DECLARE_METATYPE(ContentDigest::Kind)

namespace
{

// The text stream over a whole text, fed in pieces of the given size so that matches and
// characters fall across the pieces' ends; the line end the stream closes the text with is cut.
QString streamText(const QString &text, const QString &find, const QString &replacement,
                   qsizetype piece = 1 << 20)
{
    const CaseBlindPattern pattern(find, replacement);
    QByteArray out;
    TextStream stream(pattern, [&](const char *data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    const QByteArray in = text.toUtf8();
    for (qsizetype at = 0; at < in.size() || at == 0; at += piece) {
        const qsizetype size = std::min(piece, in.size() - at);
        stream.feed(in.constData() + at, size, at + size >= in.size());
        if (in.isEmpty())
            break;
    }
    if (out.endsWith("\r\n") && !in.endsWith('\n'))
        out.chop(2);
    return QString::fromUtf8(out);
}

// The UTF-8 tally by the definition, a byte at a time: what the fast check must agree with.
struct Reference {
    bool hasNul = false;
    qint64 invalidBytes = 0;
    qint64 multibyteBytes = 0;
    qsizetype cut = 0;
};

Reference referenceTally(const QByteArray &text, bool atEnd)
{
    Reference r;
    const auto p = reinterpret_cast<const unsigned char *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (p[i] == 0) {
            r.hasNul = true;
            return r;
        }
        const utf8::Lead lead = utf8::lead(p[i]);
        if (lead.length == 1) {
            ++i;
            continue;
        }
        const qsizetype left = size - i;
        bool fits = lead.length > 0;
        for (qsizetype k = 1; fits && k < std::min<qsizetype>(lead.length, left); ++k)
            fits = k == 1 ? p[i + 1] >= lead.low && p[i + 1] <= lead.high
                          : utf8::isContinuation(p[i + k]);
        if (fits && left < lead.length && !atEnd) {
            r.cut = left;
            return r;
        }
        if (fits && left >= lead.length) {
            r.multibyteBytes += lead.length;
            i += lead.length;
        } else {
            ++r.invalidBytes;
            ++i;
        }
    }
    return r;
}

// The tally of one block both ways; the fast check must answer wherever the text is valid.
void compareWithReference(const QByteArray &text, bool atEnd)
{
    const Reference expected = referenceTally(text, atEnd);
    ByteTally tally;
    const qsizetype cut =
        tallyBytes(text.constData(), text.constData() + text.size(), atEnd, tally);
    const auto shown = [&] { return text.toHex(' ') + (atEnd ? " (at end)" : " (cut)"); };
    QVERIFY2(tally.hasNul == expected.hasNul, shown().constData());
    if (expected.hasNul)
        return;
    QVERIFY2(cut == expected.cut, shown().constData());
    QVERIFY2(tally.invalidBytes == expected.invalidBytes, shown().constData());
    QVERIFY2(tally.multibyteBytes == expected.multibyteBytes, shown().constData());
    const bool valid = expected.invalidBytes == 0;
    const std::optional<utf8::ValidBytes> fast =
        utf8::checkValid(text.constData(), text.constData() + text.size(), atEnd);
    QVERIFY2(fast.has_value() == (valid && utf8::canCheckValid()), shown().constData());
}

ByteCheck checkText(const QByteArray &text)
{
    ByteTally tally;
    tallyBytes(text.constData(), text.constData() + text.size(), true, tally);
    return tally.hasNul ? ByteCheck::HasNul : tally.isUtf8() ? ByteCheck::Utf8 : ByteCheck::NotUtf8;
}

// One file through a run of its own.
FileOutcome rewriteOne(const QString &directory, const QString &name, const QString &find,
                       const QString &replacement, bool backUp)
{
    const RunResult result = runReplace({directory, {name}, find, replacement, backUp});
    if (!result.listed.isEmpty())
        return result.listed.first().outcome;
    return result.changedCount == 1 ? FileOutcome::changed() : FileOutcome::unchanged();
}

} // namespace

class ReplaceCoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { setTestHook({}); }
    void replaceIgnoringCase_data();
    void replaceIgnoringCase();
    void foldAgreesWithQString();
    void streamInAnyPieces();
    void checkBytes_data();
    void checkBytes();
    void checkBytesAsDefined();
    void recordReadAsWritten_data();
    void recordReadAsWritten();
    void recordKeptByLines_data();
    void recordKeptByLines();
    void digestAlikeOnEveryProcessor_data();
    void digestAlikeOnEveryProcessor();
    void recordDigestsOfEveryReading_data();
    void recordDigestsOfEveryReading();
    void rewriteFile_data();
    void rewriteFile();
    void backupCopy_data();
    void backupCopy();
    void failedBackupLeavesFileAsItWas();
    void bigFileIsStreamed();
    void bigFileWithBinaryTailIsSkipped();
    void runCountsOnlyWrittenFiles();
    void runTrimsSpacesAroundTheTexts();
    void runWithEmptyListMakesNoFolder();
    void runInDirectoryEndingInSeparator();
    void runStopsWhenAsked_data();
    void runStopsWhenAsked();
    void changedFileReportedOnceInPlace();
    void readAheadOnlyForTheBytesRead_data();
    void readAheadOnlyForTheBytesRead();
    void groupEndsAtItsBounds_data();
    void groupEndsAtItsBounds();
    void runReportsFailedRename();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ReplaceCoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ReplaceCoreTest::replaceIgnoringCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("case alone") << "abc Abc ABC aBc"
                                << "abc"
                                << "X"
                                << "X X X X";
    QTest::newRow("replacement holds find text") << "a-A"
                                                 << "a"
                                                 << "aa"
                                                 << "aa-aa";
    QTest::newRow("left to right, no overlap") << "aaaaa"
                                               << "aa"
                                               << "b"
                                               << "bba";
    QTest::newRow("empty find text") << "abc"
                                     << ""
                                     << "x"
                                     << "abc";
    QTest::newRow("empty replacement deletes") << "xAyaz"
                                               << "a"
                                               << ""
                                               << "xyz";
    QTest::newRow("chinese") << u8"替换替换文件" << u8"替换" << u8"换" << u8"换换文件";
    QTest::newRow("kelvin sign folds to k") << u8"\u212Aey key" << "KEY"
                                            << "x"
                                            << "x x";
    QTest::newRow("long s folds to s") << u8"\u017Fun" << "SUN"
                                       << "x"
                                       << "x";
    QTest::newRow("greek sigma forms") << u8"ΣΑΣ σας" << u8"σας" << "x"
                                       << "x x";
    QTest::newRow("capital sharp s") << u8"stra\u1E9Ee straße" << u8"straße" << "x"
                                     << "x x";
    QTest::newRow("full folding is not used") << u8"strasse" << u8"straße" << "x"
                                              << "strasse";
    QTest::newRow("outside the BMP") << u8"\U00010400\U00010428" << u8"\U00010428" << "x"
                                     << "xx";
    // Long enough for the sixteen-byte sift, which looks at the last letter too.
    const QString line(40, u'-');
    QTest::newRow("last letter's other forms, sifted")
        << line + u"WA\u212A wak wa\u017F WAS"_s + line << u"wak"_s << u"x"_s
        << line + u"x x wa\u017F WAS"_s + line;
    QTest::newRow("last letter beyond ASCII, sifted")
        << line + u"caf\u00C9 CAFE caf\u00E9"_s + line << u"café"_s << u"x"_s
        << line + u"x CAFE x"_s + line;
    // Only a letter's two cases differ in 0x20 alone: a CR is no "-", an "@" no "`".
    QTest::newRow("only letters take either case")
        << line + u"a\rb a-b A-B a@b a`b"_s + line << u"a-b"_s << u"x"_s
        << line + u"a\rb x x a@b a`b"_s + line;
    QTest::newRow("only letters take either case, beyond ASCII")
        << line + u"a@bé A`Bé a`bé"_s + line << u"a`bé"_s << u"x"_s << line + u"a@bé x x"_s + line;
    QTest::newRow("partial match at end") << "abcab"
                                          << "abc"
                                          << "x"
                                          << "xab";
}

void ReplaceCoreTest::replaceIgnoringCase()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(streamText(text, find, replacement), expected);
    for (qsizetype piece : {1, 2, 3, 5})
        QCOMPARE(streamText(text, find, replacement, piece), expected);
}

void ReplaceCoreTest::foldAgreesWithQString()
{
    // Two code points fold alike exactly when QString calls them equal ignoring case. Each folds
    // to one QString calls equal to it, so no two unequal ones meet; each folds like its upper,
    // lower and title case where QString calls those equal to it, so equal ones meet (the Kelvin
    // sign and k, the long s and s, the three sigmas among them).
    const auto text = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const auto name = [](char32_t c) {
        return QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
    };
    for (char32_t c = 0; c <= 0x2FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char32_t folded = foldCase(c);
        if (QString::compare(text(c), text(folded), Qt::CaseInsensitive) != 0)
            QFAIL(qPrintable(name(c) + QStringLiteral(" folds to ") + name(folded)));
        for (const char32_t other : {QChar::toUpper(c), QChar::toLower(c), QChar::toTitleCase(c)}) {
            if (QString::compare(text(c), text(other), Qt::CaseInsensitive) == 0 &&
                foldCase(other) != folded)
                QFAIL(qPrintable(name(c) + QStringLiteral(" and ") + name(other) +
                                 QStringLiteral(" fold apart")));
        }
    }
    // The walk for the folds to others stops where case does.
    for (char32_t c = lastWithCase + 1; c <= 0x10FFFF; ++c) {
        if (QChar::toCaseFolded(c) != c || QChar::toUpper(c) != c || QChar::toLower(c) != c)
            QFAIL(qPrintable(name(c) + QStringLiteral(" has case")));
    }
}

// Every LF not after a CR becomes CR LF and every match is replaced wherever they fall: in a
// step of the copy or across two, right after a CR at a step's, a piece's or a match's end, a
// match across two pieces. Random texts of those bytes, fed in random pieces, against the rules
// applied to the whole text.
void ReplaceCoreTest::streamInAnyPieces()
{
    std::mt19937 random(40);
    // Lines of a few to some tens of bytes, so that steps of sixteen both hold line ends and not.
    const char letters[] = {'a', 'a', 'a', 'a', 'x', '\r', '\n'};
    const CaseBlindPattern pattern(u"ax"_s, u"yy"_s);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text(qsizetype(random() % 300), '\0');
        for (char &c : text)
            c = letters[random() % sizeof letters];
        // Neither the find text nor its replacement holds or ends in a CR.
        QByteArray expected;
        char before = 0;
        const QByteArray replaced = QByteArray(text).replace("ax", "yy");
        for (const char c : replaced) {
            if (c == '\n' && before != '\r')
                expected += '\r';
            expected += c;
            before = c;
        }
        if (!text.isEmpty() && !text.endsWith('\n'))
            expected += "\r\n";
        QByteArray out;
        TextStream stream(pattern, [&](const char *data, qsizetype size) {
            out.append(data, size);
            return true;
        });
        const qsizetype piece = qsizetype(1 + random() % 100);
        for (qsizetype at = 0; at < text.size() || at == 0; at += piece) {
            const qsizetype size = std::min(piece, text.size() - at);
            QVERIFY(stream.feed(text.constData() + at, size, at + size >= text.size()));
        }
        QCOMPARE(out.toHex(' '), expected.toHex(' '));
    }
}

void ReplaceCoreTest::checkBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<ByteCheck>("expected");
    const QByteArray ascii(40, 'a'); // past the sixteen-byte blocks of the fast path
    QTest::newRow("empty") << QByteArray() << ByteCheck::Utf8;
    QTest::newRow("ascii") << ascii << ByteCheck::Utf8;
    QTest::newRow("chinese between blocks")
        << ascii + "\xE4\xB8\xAD" + ascii + "\xE6\x96\x87" << ByteCheck::Utf8;
    QTest::newRow("four bytes") << ascii + "\xF0\x90\x90\xA8" << ByteCheck::Utf8;
    QTest::newRow("highest code point") << "\xF4\x8F\xBF\xBF" + ascii << ByteCheck::Utf8;
    QTest::newRow("NUL late") << ascii + bytes("\0") + ascii << ByteCheck::HasNul;
    QTest::newRow("NUL after invalid") << "\xFF" + ascii + bytes("\0") << ByteCheck::HasNul;
    QTest::newRow("overlong") << ascii + "\xC0\x80" << ByteCheck::NotUtf8;
    QTest::newRow("overlong three bytes") << ascii + "\xE0\x80\xAF" << ByteCheck::NotUtf8;
    QTest::newRow("surrogate") << ascii + "\xED\xA0\x80" << ByteCheck::NotUtf8;
    QTest::newRow("past U+10FFFF") << "\xF4\x90\x80\x80" + ascii << ByteCheck::NotUtf8;
    QTest::newRow("cut off at the end") << ascii + "\xE4\xB8" << ByteCheck::NotUtf8;
    QTest::newRow("lone continuation") << ascii + "\x80" + ascii << ByteCheck::NotUtf8;
    QTest::newRow("missing continuation") << ascii + "\xE4"
                                                     "a\xAD"
                                          << ByteCheck::NotUtf8;
    QTest::newRow("third byte missing") << ascii +
                                               "\xE4\xB8"
                                               "a" +
                                               ascii
                                        << ByteCheck::NotUtf8;
    QTest::newRow("fourth byte missing") << ascii +
                                                "\xF0\x90\x90"
                                                "a" +
                                                ascii
                                         << ByteCheck::NotUtf8;
    // Past the 64-byte steps, and among bytes beyond ASCII that are looked at one by one.
    const QByteArray longer(150, 'a');
    QTest::newRow("NUL in a 64-byte step") << longer + bytes("\0") + longer << ByteCheck::HasNul;
    QTest::newRow("high byte in a 64-byte step") << longer + "\xFF" + longer << ByteCheck::NotUtf8;
    const QByteArray chinese = QStringLiteral("中文，一行").toUtf8();
    QTest::newRow("chinese line") << longer + chinese + " " + chinese + longer << ByteCheck::Utf8;
    QTest::newRow("NUL among chinese")
        << longer + chinese + bytes("\0") + chinese << ByteCheck::HasNul;
    QTest::newRow("NUL right after chinese") << longer + chinese + bytes("\0") << ByteCheck::HasNul;
    QTest::newRow("lone continuation among chinese")
        << longer + chinese + "\x80" + chinese << ByteCheck::NotUtf8;
}

void ReplaceCoreTest::checkBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(ByteCheck, expected);
    QCOMPARE(checkText(text), expected);
}

// Every sequence of two bytes beyond ASCII, and of three and four with the bytes that make or
// break them, at each place in a 16- or 32-byte step and across two; then random text of ASCII,
// Chinese, four-byte characters and stray bytes, cut anywhere.
void ReplaceCoreTest::checkBytesAsDefined()
{
    // With a pair, a 16-byte step to the end at 14, a 32-byte one at 30.
    const QByteArray before(30, 'a');
    const QByteArray after(20, 'b');
    const QList<unsigned char> later = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                        0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            const QByteArray pair = QByteArray(1, char(first)) + char(second);
            for (int shift : {0, 1, 2, 3, 14, 15, 30}) {
                const QByteArray text = before.left(shift) + pair + after;
                compareWithReference(text, true);
                for (bool atEnd : {true, false})
                    compareWithReference(before.left(shift) + pair, atEnd);
            }
            if (first < 0xE0 || QTest::currentTestFailed())
                continue;
            for (unsigned char third : later) {
                for (unsigned char fourth : later) {
                    const QByteArray four = pair + char(third) + char(fourth);
                    for (qsizetype step : {14, 30}) {
                        compareWithReference(before.left(step) + four + after.left(2), true);
                        for (bool atEnd : {true, false}) {
                            compareWithReference(before.left(step - 2) + four, atEnd);
                            compareWithReference(before.left(step - 1) + pair + char(third), atEnd);
                        }
                    }
                }
            }
        }
        if (QTest::currentTestFailed())
            return;
    }
    // Long runs of one kind of sequence after a stray byte, where the counts per lane grow
    // fastest.
    for (const char *sequence : {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3\xA9"}) {
        compareWithReference("\xFF" + QByteArray(sequence).repeated(2000), true);
        compareWithReference(QByteArray(sequence).repeated(2000) + "\xFF", true);
    }
    std::mt19937 random(20261217);
    const QList<QByteArray> pieces = {"a",
                                      "word ",
                                      QStringLiteral("中文").toUtf8(),
                                      QStringLiteral("é").toUtf8(),
                                      "\xF0\x9F\x98\x80",
                                      "\xE4\xB8",
                                      "\x80",
                                      "\xFF",
                                      QByteArray(1, '\0'),
                                      QByteArray(40, 'x')};
    // Legacy text, whose every byte the tally looks at: GB18030's 中文, Latin-1's été, bytes
    // that start UTF-8 sequences and break them (a surrogate, past U+10FFFF, overlong).
    const QList<QByteArray> legacy = {"\xD6\xD0\xCE\xC4", "\xE9t\xE9 ",       "\xC3",
                                      "\xED\xA0\x80",     "\xF4\x90\x80\x80", "\xE0\x9F\x80",
                                      "\xC1\xBF",         "\xE8\xA1"};
    for (int round = 0; round < 20000 && !QTest::currentTestFailed(); ++round) {
        QByteArray text;
        const int count = int(random() % (round % 8 == 1 ? 200 : 40));
        for (int i = 0; i < count; ++i) {
            // Stray bytes and NULs seldom, so that most texts are valid all through; every
            // fourth text legacy (NULs left out: they end the tally).
            if (round % 4 == 1) {
                const size_t piece = random() % (legacy.size() + 4);
                text += piece < size_t(legacy.size()) ? legacy.at(qsizetype(piece))
                                                      : pieces.at(qsizetype(piece - legacy.size()));
                continue;
            }
            const size_t piece = random() % (round % 4 == 0 ? pieces.size() : 5);
            text += pieces.at(qsizetype(piece));
        }
        compareWithReference(text, true);
        compareWithReference(text.left(qsizetype(random() % (text.size() + 1))), false);
    }
}

// The run's record comes back as it was written, texts that JSON must escape and names that
// are no UTF-8 included.
void ReplaceCoreTest::recordReadAsWritten_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("files");
    QTest::addColumn<ContentDigest::Kind>("kind");
    const auto fast = ContentDigest::Kind::Fast;
    QTest::newRow("plain") << u"abc"_s << u"xyz"_s << 3 << fast;
    QTest::newRow("quotes and backslashes") << u"say \"hi\""_s << u"C:\\dir\\"_s << 1 << fast;
    QTest::newRow("controls, a brace") << u"a\tb\u0001}"_s << u"]\u2028{"_s << 2 << fast;
    QTest::newRow("beyond ASCII") << u"中文 é"_s << u"😀"_s << 2 << fast;
    QTest::newRow("no files") << u"a"_s << u""_s << 0 << fast;
    // An undo writes an earlier version's record back, marked undone.
    QTest::newRow("an earlier version's digests")
        << u"abc"_s << u"xyz"_s << 2 << ContentDigest::Kind::Blake2b256;
}

void ReplaceCoreTest::recordReadAsWritten()
{
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(int, files);
    QFETCH(ContentDigest::Kind, kind);
    Folder folder;
    QVERIFY(!folder.open(m_dir->path()).failed());
    RunRecord written;
    written.when = QDateTime::currentDateTimeUtc();
    written.findText = find;
    written.replacementText = replacement;
    written.digestKind = kind;
    const qsizetype size = ContentDigest::size(kind);
    for (int i = 0; i < files; ++i) {
        const QByteArray name = QByteArray("f\xFF\"") + QByteArray::number(i);
        written.files.append({name, QByteArray(size, char(i)), QByteArray(size, char(0xF0 + i))});
    }
    QVERIFY(!runrecord::write(folder, written).failed());
    RunRecord read;
    QCOMPARE(runrecord::read(folder, read), runrecord::Found::Yes);
    QCOMPARE(read.when, written.when);
    QCOMPARE(read.findText, find);
    QCOMPARE(read.replacementText, replacement);
    QCOMPARE(read.backUp, written.backUp);
    QCOMPARE(read.undone, written.undone);
    QCOMPARE(read.digestKind, kind);
    QCOMPARE(read.files.size(), written.files.size());
    for (qsizetype i = 0; i < read.files.size(); ++i) {
        QCOMPARE(read.files[i].name, written.files[i].name);
        QCOMPARE(read.files[i].backupDigest, written.files[i].backupDigest);
        QCOMPARE(read.files[i].writtenDigest, written.files[i].writtenDigest);
    }
}

// A run's record as its commits leave it: its files' lines appended, a failed one's taken off,
// a line cut short by a crash left out, and written whole again where the record in bak is no
// longer the one the run appends to.
void ReplaceCoreTest::recordKeptByLines_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("findRead");
    QTest::addColumn<QStringList>("filesRead");
    const QString mine = u"mine"_s;
    QTest::newRow("one commit") << QStringList{"+a", "+b", "save"} << mine << QStringList{"a", "b"};
    QTest::newRow("commits appended") << QStringList{"+a", "save", "+b", "+c", "save", "+d", "save"}
                                      << mine << QStringList{"a", "b", "c", "d"};
    QTest::newRow("taken off again")
        << QStringList{"+a", "+b", "save", "-a", "save"} << mine << QStringList{"b"};
    QTest::newRow("listed again after its failed commit")
        << QStringList{"+a", "save", "-a", "save", "+a", "+b", "save"} << mine
        << QStringList{"a", "b"};
    QTest::newRow("a torn last line left out")
        << QStringList{"+a", "save", "+b", "save", "torn"} << mine << QStringList{"a", "b"};
    QTest::newRow("a commit after a torn line")
        << QStringList{"+a", "save", "torn", "+b", "save"} << mine << QStringList{"a", "b"};
    QTest::newRow("another run's record in between")
        << QStringList{"+a", "save", "other", "+b", "save"} << mine << QStringList{"a", "b"};
    QTest::newRow("another run's record last")
        << QStringList{"+a", "save", "other"} << u"other"_s << QStringList{"o"};
    QTest::newRow("an earlier version's record")
        << QStringList{"whole"} << u"old"_s << QStringList{"w1", "w2"};
}

void ReplaceCoreTest::recordKeptByLines()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, findRead);
    QFETCH(QStringList, filesRead);
    Folder folder;
    QVERIFY(!folder.open(m_dir->path()).failed());
    const QString recordPath = m_dir->filePath(QString::fromLatin1(runrecord::fileName));
    const auto digest = [](const QString &name, char salt) {
        return ContentDigest::of(name.toUtf8() + salt);
    };
    RunRecorder recorder(u"mine"_s, u"x"_s, true);
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u'+')) {
            recorder.add(step.mid(1), digest(step.mid(1), 'b'), digest(step.mid(1), 'w'));
        } else if (step.startsWith(u'-')) {
            recorder.remove(step.mid(1));
        } else if (step == u"save"_s) {
            recorder.save(folder);
        } else if (step == u"torn"_s) {
            QFile record(recordPath);
            QVERIFY(record.open(QIODevice::Append));
            record.write("{\"name\":\"7a\",\"backup\":\"00");
        } else if (step == u"other"_s) {
            RunRecord other;
            other.when = QDateTime::currentDateTimeUtc();
            other.findText = u"other"_s;
            const qsizetype size = ContentDigest::size(ContentDigest::Kind::Fast);
            other.files.append({"o", QByteArray(size, 'b'), QByteArray(size, 'w')});
            QVERIFY(!runrecord::write(folder, other).failed());
        } else if (step == u"whole"_s) {
            const QByteArray digests = "\"backup\":\"" + QByteArray(64, '1') + "\",\"written\":\"" +
                                       QByteArray(64, '2') + "\"}";
            QVERIFY(writeBytes(recordPath, "{\"backUp\":true,\"find\":\"old\",\"format\":1,"
                                           "\"replace\":\"new\",\"undone\":false,"
                                           "\"when\":\"2026-01-02T03:04:05.000Z\",\n\"files\":["
                                           "\n{\"name\":\"7731\"," +
                                               digests + ",\n{\"name\":\"7732\"," + digests +
                                               "\n]}\n"));
        }
    }
    RunRecord read;
    QCOMPARE(runrecord::read(folder, read), runrecord::Found::Yes);
    QCOMPARE(read.findText, findRead);
    QStringList names;
    for (const RecordedFile &file : std::as_const(read.files)) {
        names.append(QString::fromUtf8(file.name));
        if (findRead == u"mine"_s) {
            QCOMPARE(file.backupDigest, digest(names.last(), 'b'));
            QCOMPARE(file.writtenDigest, digest(names.last(), 'w'));
        }
    }
    QCOMPARE(names, filesRead);
}

// The record's digest is XXH3-128 in its canonical form whichever code the processor runs (the
// AVX2 form where it can): a record written on one machine is checked on another. The figures are
// the hash's own, from its portable scalar code, over bytes i × 7 mod 251, given whole and in
// pieces that cut its stripes and blocks.
void ReplaceCoreTest::digestAlikeOnEveryProcessor_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0 bytes") << 0 << QByteArray("99aa06d3014798d86001c324468d497f");
    QTest::newRow("1 bytes") << 1 << QByteArray("a6cd5e9392000f6ac44bdff4074eecdb");
    QTest::newRow("3 bytes") << 3 << QByteArray("656e81c56e41fe02c3489259e968ad9e");
    QTest::newRow("16 bytes") << 16 << QByteArray("ddf6c1254d70f76794eaa17b20756f46");
    QTest::newRow("17 bytes") << 17 << QByteArray("263f67af63088041735fe434ded90c3c");
    QTest::newRow("128 bytes") << 128 << QByteArray("381610c474b8adfb2dfb73305de1f91a");
    QTest::newRow("129 bytes") << 129 << QByteArray("4e05eed4427255d51f8b5092c9ba3be8");
    QTest::newRow("240 bytes") << 240 << QByteArray("17ffe035d71c1ec8e6bf81617aad6c4a");
    QTest::newRow("241 bytes") << 241 << QByteArray("29bc1e9cffb6d79bc614c8c3575348c1");
    QTest::newRow("1024 bytes") << 1024 << QByteArray("07fe8eadab1cf098f22ef3dc84ff47ea");
    QTest::newRow("65541 bytes") << 65541 << QByteArray("7f0ec8795beabf307185f4daf84c67ed");
    QTest::newRow("1048583 bytes") << 1048583 << QByteArray("46e6c167721910e76e1d49c17032853f");
}

void ReplaceCoreTest::digestAlikeOnEveryProcessor()
{
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7) % 251);
    QCOMPARE(ContentDigest::of(data).toHex(), expected);
    for (const qsizetype piece : {qsizetype(7), qsizetype(1000), qsizetype(65536)}) {
        ContentDigest digest;
        for (qsizetype at = 0; at < data.size(); at += piece)
            digest.add(data.constData() + at, std::min(piece, data.size() - at));
        QCOMPARE(digest.result().toHex(), expected);
        digest.reset();
        digest.add(data.constData(), data.size());
        QCOMPARE(digest.result().toHex(), expected);
    }
}

// The record's digests are of the whole file the back-up holds and of the whole new file, mark
// and all, however the file was read: ahead of the run or by it, in one block or many, the
// bytes read ahead changed before the run took the file; and its undo puts each back.
void ReplaceCoreTest::recordDigestsOfEveryReading_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("meanwhile"); // written before the run takes it, if any
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("read ahead") << QByteArray("one abc\n") << QByteArray()
                                << QByteArray("one x\r\n");
    QTest::newRow("a UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                                "abc\n")
                                  << QByteArray()
                                  << QByteArray("\xEF\xBB\xBF"
                                                "x\r\n");
    QTest::newRow("UTF-16") << bytes("\xFF\xFE"
                                     "a\0b\0c\0\n\0")
                            << QByteArray()
                            << bytes("\xFF\xFE"
                                     "x\0\r\0\n\0");
    QTest::newRow("changed after its reading ahead")
        << QByteArray("one abc\n") << QByteArray("two abc\n") << QByteArray("two x\r\n");
    // Lines of 64 bytes: one block exactly, and over two.
    const QByteArray line = QByteArray(62, '-') + "\r\n";
    const QByteArray block = "abc" + line.repeated(TextReader::blockSize / line.size()).mid(3);
    QCOMPARE(block.size(), TextReader::blockSize);
    QTest::newRow("one block exactly") << block << QByteArray() << "x" + block.mid(3);
    const QByteArray blocks = block.repeated(2) + "tail abc";
    QTest::newRow("over two blocks")
        << blocks << QByteArray() << ("x" + block.mid(3)).repeated(2) + "tail x\r\n";
}

void ReplaceCoreTest::recordDigestsOfEveryReading()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QByteArray, after);
    QVERIFY(writeBytes(path(u"a.txt"_s), "abc\n"));
    QVERIFY(writeBytes(path(u"b.txt"_s), before));
    // The looks ahead go to the run thirty-two names at a time: b.txt's is done once a.txt is
    // the run's.
    if (!meanwhile.isEmpty()) {
        QCOMPARE(meanwhile.size(), before.size());
        setTestHook({.atMoment = [&](Hook hook, const QString &name) {
            if (hook == Hook::FilePending && name == u"a.txt"_s)
                writeBytes(path(u"b.txt"_s), meanwhile);
        }});
    }
    const RunResult result =
        runReplace({m_dir->path(), {u"a.txt"_s, u"b.txt"_s}, u"abc"_s, u"x"_s, true});
    setTestHook({});
    QCOMPARE(result.changedCount, 2);
    QCOMPARE(readBytes(path(u"b.txt"_s)), after);
    const QByteArray old = meanwhile.isEmpty() ? before : meanwhile;
    QCOMPARE(readBytes(path(u"bak/b.txt"_s)), old);

    const LastRun last = lastRun(m_dir->path());
    QCOMPARE(last.state, UndoState::Ready);
    QCOMPARE(last.record.digestKind, ContentDigest::Kind::Fast);
    QCOMPARE(last.record.files.size(), 2);
    const RecordedFile &file = last.record.files.at(1);
    QCOMPARE(file.name, QByteArray("b.txt"));
    QCOMPARE(file.backupDigest.toHex(), ContentDigest::of(old).toHex());
    QCOMPARE(file.writtenDigest.toHex(), ContentDigest::of(after).toHex());

    const UndoResult undo = undoLastRun(m_dir->path());
    QCOMPARE(undo.result.changedCount, 2);
    QCOMPARE(readBytes(path(u"a.txt"_s)), QByteArray("abc\n"));
    QCOMPARE(readBytes(path(u"b.txt"_s)), old);
}

void ReplaceCoreTest::rewriteFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<FileOutcome::Kind>("kind");
    QTest::addColumn<QByteArray>("after");
    const auto Changed = FileOutcome::Changed;
    const auto Unchanged = FileOutcome::Unchanged;
    const auto Skipped = FileOutcome::Skipped;

    QTest::newRow("lower case changed") << bytes("abc\r\n") << "abc"
                                        << "ABC" << Changed << bytes("ABC\r\n");
    QTest::newRow("mixed case changed") << bytes("xAbcx\r\n") << "abc"
                                        << "ABC" << Changed << bytes("xABCx\r\n");
    QTest::newRow("already the replacement") << bytes("ABC\n") << "abc"
                                             << "ABC" << Unchanged << bytes("ABC\n");
    QTest::newRow("text replaced by itself in other case") << bytes("ABC\r\n") << "abc"
                                                           << "abc" << Changed << bytes("abc\r\n");
    QTest::newRow("no match, LF lines untouched") << bytes("one\ntwo\n") << "abc"
                                                  << "x" << Unchanged << bytes("one\ntwo\n");
    QTest::newRow("empty find text") << bytes("abc\n") << ""
                                     << "x" << Unchanged << bytes("abc\n");
    QTest::newRow("empty file") << QByteArray() << "abc"
                                << "x" << Unchanged << QByteArray();
    QTest::newRow("no final line end, changed") << bytes("a\r\nlast abc") << "abc"
                                                << "x" << Changed << bytes("a\r\nlast x\r\n");
    QTest::newRow("no final line end, match at the very end") << bytes("abc") << "abc"
                                                              << "x" << Changed << bytes("x\r\n");
    QTest::newRow("no final line end, unchanged") << bytes("a\nlast") << "abc"
                                                  << "x" << Unchanged << bytes("a\nlast");
    QTest::newRow("CR LF lines kept") << bytes("1 abc\r\n2\r\n\r\n3 ABC\r\n") << "abc"
                                      << "de" << Changed << bytes("1 de\r\n2\r\n\r\n3 de\r\n");
    QTest::newRow("LF lines become CR LF") << bytes("abc\nx\n\n") << "abc"
                                           << "d" << Changed << bytes("d\r\nx\r\n\r\n");
    QTest::newRow("lone CR stays in its line") << bytes("a\rb abc\r\r\n") << "abc"
                                               << "d" << Changed << bytes("a\rb d\r\r\n");
    QTest::newRow("replacement ending in CR") << bytes("abc\n") << "abc"
                                              << "d\r" << Changed << bytes("d\r\r\n");
    // Lines are taken one by one: a find text with a line end never matches.
    QTest::newRow("find text with a line end") << bytes("ab\ncd\n") << "b\r\nc"
                                               << "-" << Unchanged << bytes("ab\ncd\n");
    QTest::newRow("chinese in UTF-8")
        << QStringLiteral("替换abc\n").toUtf8() << u8"替换" << u8"更换" << Changed
        << QStringLiteral("更换abc\r\n").toUtf8();
    QTest::newRow("UTF-8 mark kept") << bytes("\xEF\xBB\xBFnew abc\n") << "abc" << u8"中" << Changed
                                     << bytes("\xEF\xBB\xBFnew \xE4\xB8\xAD\r\n");
    // The mark promises UTF-8: bytes after it that are not are read as nothing else, though
    // these read as Chinese in GB18030 (and, with the mark, too).
    QTest::newRow("UTF-8 mark, then no UTF-8")
        << bytes(
               "\xEF\xBB\xBF"
               "a \xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4 "
               "abc\n")
        << "abc"
        << "x" << Skipped
        << bytes(
               "\xEF\xBB\xBF"
               "a \xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4 "
               "abc\n");
    QTest::newRow("UTF-16 LE with mark") << bytes("\xFF\xFE"
                                                  "a\0b\0c\0\n\0")
                                         << "B" << u8"中" << Changed
                                         << bytes("\xFF\xFE"
                                                  "a\0\x2D\x4E"
                                                  "c\0\r\0\n\0");
    QTest::newRow("UTF-16 BE with mark") << bytes("\xFE\xFF"
                                                  "\0a\0b\0c")
                                         << "b"
                                         << "x" << Changed
                                         << bytes("\xFE\xFF"
                                                  "\0a\0x\0c\0\r\0\n");
    // A line long enough to show that it is Chinese (two characters would not).
    const QByteArray gbLine = "\xC7\xEB\xCF\xC8\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xC4\xBF\xC2\xBC\xA3"
                              "\xAC\xC8\xBB\xBA\xF3\xCA\xE4\xC8\xEB";
    QTest::newRow("GB18030 stays GB18030")
        << gbLine + "\xD6\xD0\xCE\xC4 abc\r\n"
        << "abc" << u8"中" << Changed << gbLine + "\xD6\xD0\xCE\xC4 \xD6\xD0\r\n";
    QTest::newRow("GB18030 chinese find text")
        << gbLine + "\xD6\xD0\xCE\xC4\n"
        << u8"文" << "x" << Changed << gbLine + "\xD6\xD0x\r\n";
    QTest::newRow("NUL byte skipped") << bytes("abc\0abc\n") << "abc"
                                      << "x" << Skipped << bytes("abc\0abc\n");
    QTest::newRow("undecodable skipped") << bytes("abc \x81\n") << "abc"
                                         << "x" << Skipped << bytes("abc \x81\n");
    QTest::newRow("surrogate in UTF-16 skipped") << bytes("\xFF\xFE"
                                                          "a\0\x00\xD8"
                                                          "b\0")
                                                 << "a"
                                                 << "x" << Skipped
                                                 << bytes("\xFF\xFE"
                                                          "a\0\x00\xD8"
                                                          "b\0");
    QTest::newRow("odd UTF-16 length skipped") << bytes("\xFF\xFE"
                                                        "a\0b")
                                               << "a"
                                               << "x" << Skipped
                                               << bytes("\xFF\xFE"
                                                        "a\0b");
}

void ReplaceCoreTest::rewriteFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(FileOutcome::Kind, kind);
    QFETCH(QByteArray, after);

    writeBytes(path("t.txt"), before);
    const quint64 oldInode = inode(path("t.txt"));
    const FileOutcome outcome =
        rewriteOne(m_dir->path(), QStringLiteral("t.txt"), find, replacement, true);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(readBytes(path("t.txt")), after);
    // The folder is made for every name, whatever becomes of the file.
    QVERIFY(QFileInfo(path("bak")).isDir());
    if (kind == FileOutcome::Changed) {
        QCOMPARE(readBytes(path("bak/t.txt")), before);
    } else {
        QVERIFY(inode(path("t.txt")) == oldInode); // never replaced
        QVERIFY(!QFile::exists(path("bak/t.txt")));
        QCOMPARE(outcome.problem == FileOutcome::Problem::None, kind == FileOutcome::Unchanged);
    }
}

void ReplaceCoreTest::backupCopy_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::addColumn<bool>("olderCopy");
    QTest::newRow("back-up off still makes the folder") << false << false;
    QTest::newRow("back-up on") << true << false;
    QTest::newRow("older copy replaced") << true << true;
    QTest::newRow("back-up off leaves an older copy") << false << true;
}

void ReplaceCoreTest::backupCopy()
{
    QFETCH(bool, backUp);
    QFETCH(bool, olderCopy);
    writeBytes(path("a.txt"), "old abc\r\n");
    if (olderCopy) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
        writeBytes(path("bak/a.txt"), "older");
    }
    const FileOutcome outcome =
        rewriteOne(m_dir->path(), QStringLiteral("a.txt"), "ABC", "x", backUp);
    QCOMPARE(outcome.kind, FileOutcome::Changed);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("old x\r\n"));
    QVERIFY(QFileInfo(path("bak")).isDir());
    const QByteArray expected = backUp ? "old abc\r\n" : olderCopy ? "older" : "<unreadable>";
    QCOMPARE(readBytes(path("bak/a.txt")), expected);
}

void ReplaceCoreTest::failedBackupLeavesFileAsItWas()
{
    // An ordinary file named bak counts as present: no folder is made, and no copy fits in.
    writeBytes(path("bak"), "not a folder");
    writeBytes(path("a.txt"), "abc\n");
    const FileOutcome outcome =
        rewriteOne(m_dir->path(), QStringLiteral("a.txt"), "abc", "x", true);
    QCOMPARE(outcome.kind, FileOutcome::Failed);
    QCOMPARE(outcome.problem, FileOutcome::Problem::BackupFolderFailed);
    QCOMPARE(outcome.systemError, testsystem::notAFolderError);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("abc\n"));
    QCOMPARE(readBytes(path("bak")), QByteArray("not a folder"));

    // Without a back-up the same file is rewritten.
    QCOMPARE(rewriteOne(m_dir->path(), QStringLiteral("a.txt"), "abc", "x", false).kind,
             FileOutcome::Changed);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
}

namespace
{
// A text of lines of every kind, most with a match ("needle" in any case), and the text a run
// must make of it with "pin" for the replacement, built side by side line by line.
struct BigText {
    QByteArray before;
    QByteArray after;
    qsizetype matches = 0;

    void add(const QByteArray &line, const QByteArray &newLine, const char *lineEnd)
    {
        before += line + lineEnd;
        after += newLine + "\r\n";
    }
};

BigText bigText(qsizetype size)
{
    BigText text;
    for (int i = 0; text.before.size() < size; ++i) {
        const QByteArray start = "line " + QByteArray::number(i);
        const bool match = i % 3 != 0;
        text.add(start + (match ? " Needle " : " hay ") + "中文",
                 start + (match ? " pin " : " hay ") + "中文", i % 5 == 0 ? "\r\n" : "\n");
        text.matches += match ? 1 : 0;
    }
    return text;
}
} // namespace

void ReplaceCoreTest::bigFileIsStreamed()
{
    // Over two blocks of lines, then a line longer than a block with a match at each end of it,
    // then a last line without a line end; the UTF-8 mark kept.
    BigText text = bigText(2 * TextReader::blockSize + 12345);
    text.add("needle" + QByteArray(TextReader::blockSize + 7, 'x') + "NEEDLE",
             "pin" + QByteArray(TextReader::blockSize + 7, 'x') + "pin", "\n");
    const QByteArray before = "\xEF\xBB\xBF" + text.before + "tail nEEDLE";
    const QByteArray expected = "\xEF\xBB\xBF" + text.after + "tail pin\r\n";
    QCOMPARE(expected.count("pin"), text.matches + 3);
    writeBytes(path("big.txt"), before);

    QCOMPARE(rewriteOne(m_dir->path(), QStringLiteral("big.txt"), "needle", "pin", false).kind,
             FileOutcome::Changed);
    const QByteArray after = readBytes(path("big.txt"));
    QCOMPARE(after.size(), expected.size());
    QVERIFY(after == expected);

    // The same run goes on with a small file, its buffers reused.
    writeBytes(path("small.txt"), "Needle\n");
    writeBytes(path("big.txt"), before);
    QCOMPARE(
        runReplace({m_dir->path(), {"big.txt", "small.txt"}, "needle", "pin", false}).changedCount,
        2);
    QVERIFY(readBytes(path("big.txt")) == expected);
    QCOMPARE(readBytes(path("small.txt")), QByteArray("pin\r\n"));
}

void ReplaceCoreTest::bigFileWithBinaryTailIsSkipped()
{
    // Matches in the first blocks must not lead to a write when a later block is not text.
    const QByteArray before = bigText(TextReader::blockSize + 100).before + bytes("\n\0\n");
    writeBytes(path("big.bin"), before);
    const quint64 oldInode = inode(path("big.bin"));
    const FileOutcome outcome =
        rewriteOne(m_dir->path(), QStringLiteral("big.bin"), "needle", "pin", true);
    QCOMPARE(outcome.kind, FileOutcome::Skipped);
    QCOMPARE(outcome.problem, FileOutcome::Problem::Binary);
    QVERIFY(inode(path("big.bin")) == oldInode);
    QVERIFY(readBytes(path("big.bin")) == before);
}

void ReplaceCoreTest::runCountsOnlyWrittenFiles()
{
    writeBytes(path("1.txt"), "abc\n");
    writeBytes(path("2.txt"), "nothing\n");
    writeBytes(path("3.bin"), bytes("abc\0"));
    writeBytes(path("4.txt"), "ABC\n");
    RunRequest request{
        m_dir->path(), {"1.txt", "2.txt", "3.bin", "gone.txt", "4.txt"}, "abc", "x", true};
    QStringList done;
    const RunResult result = runReplace(
        request,
        whenFileDone([&](const QString &name, const FileOutcome &) { done.append(name); }));
    QCOMPARE(result.changedCount, 2);
    QCOMPARE(done, request.names);
    QCOMPARE(result.listed.size(), 2);
    QCOMPARE(result.listed[0].name, QStringLiteral("3.bin"));
    QCOMPARE(result.listed[0].outcome.problem, FileOutcome::Problem::Binary);
    QCOMPARE(result.listed[1].name, QStringLiteral("gone.txt"));
    QVERIFY(!result.stopped);
    QCOMPARE(readBytes(path("4.txt")), QByteArray("x\r\n"));

    // A failed backup: the file is not rewritten and not counted.
    QVERIFY(QDir(path("bak")).removeRecursively());
    writeBytes(path("bak"), "");
    writeBytes(path("1.txt"), "abc\n");
    const RunResult second = runReplace({m_dir->path(), {"1.txt", "2.txt"}, "abc", "x", true});
    QCOMPARE(second.changedCount, 0);
    QCOMPARE(second.listed.size(), 1);
    QCOMPARE(readBytes(path("1.txt")), QByteArray("abc\n"));
}

void ReplaceCoreTest::runTrimsSpacesAroundTheTexts()
{
    writeBytes(path("a.txt"), "a x b\tx\t\n");
    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "  x ", " y  ", false});
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("a y b\ty\t\r\n"));
    // Spaces alone are an empty find text: nothing changes, but the folder is there.
    QVERIFY(QDir(path("bak")).removeRecursively());
    QCOMPARE(runReplace({m_dir->path(), {"a.txt"}, "   ", "z", true}).changedCount, 0);
    QVERIFY(QFileInfo(path("bak")).isDir());
    // Tabs are not trimmed.
    QCOMPARE(runReplace({m_dir->path(), {"a.txt"}, "\ty\t", "-", true}).changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("a y b-\r\n"));
}

void ReplaceCoreTest::runWithEmptyListMakesNoFolder()
{
    const RunResult result = runReplace({m_dir->path(), {}, "abc", "x", true});
    QCOMPARE(result.changedCount, 0);
    QVERIFY(result.listed.isEmpty());
    QVERIFY(!QFileInfo::exists(path("bak")));
}

void ReplaceCoreTest::runInDirectoryEndingInSeparator()
{
    // As at a root: the directory already ends in its separator.
    writeBytes(path("a.txt"), "abc\n");
    const QString directory = m_dir->path() + u'/';
    QCOMPARE(runReplace({directory, {"a.txt"}, "abc", "x", true}).changedCount, 1);
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("abc\n"));
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
}

void ReplaceCoreTest::runStopsWhenAsked_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("firstUnchanged");
    QTest::addColumn<bool>("stopWhenSecondPending"); // else in the first progress call
    QTest::addColumn<int>("expectedDone");
    QTest::addColumn<int>("expectedChanged");
    // An unchanged file is reported at once: nothing after it is touched.
    QTest::newRow("after an unchanged file") << 3 << true << false << 1 << 0;
    // The request comes with the first group (full, or cut short by its time bound): every
    // file of it is reported, no more. -1: as many as that group held.
    QTest::newRow("after a full group") << CommitGroup::maxFiles + 6 << false << false << -1 << -1;
    // A request made while files are pending: they are committed before the run ends.
    QTest::newRow("with a group pending") << 4 << false << true << 2 << 2;
}

void ReplaceCoreTest::runStopsWhenAsked()
{
    QFETCH(int, files);
    QFETCH(bool, firstUnchanged);
    QFETCH(bool, stopWhenSecondPending);
    QFETCH(int, expectedDone);
    QFETCH(int, expectedChanged);
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names.append(QString::number(i) + QStringLiteral(".txt"));
        writeBytes(path(names.last()), i == 0 && firstUnchanged ? "none\n" : "abc\n");
    }
    bool stop = false;
    if (stopWhenSecondPending)
        setTestHook({.atMoment = [&](Hook hook, const QString &name) {
            if (hook == Hook::FilePending && name == QStringLiteral("1.txt"))
                stop = true;
        }});
    QStringList done;
    const RunResult result = runReplace({m_dir->path(), names, "abc", "x", false},
                                        whenFileDone([&](const QString &name, const FileOutcome &) {
                                            done.append(name);
                                            stop = true;
                                        }),
                                        &stop);
    QVERIFY(result.stopped);
    if (expectedDone < 0) {
        QVERIFY(!done.isEmpty() && done.size() <= CommitGroup::maxFiles);
        expectedDone = expectedChanged = int(done.size());
    }
    QCOMPARE(done, names.mid(0, expectedDone));
    QCOMPARE(result.changedCount, expectedChanged);
    for (int i = 0; i < files; ++i) {
        const QByteArray expected = i < expectedDone && !(i == 0 && firstUnchanged)
                                        ? "x\r\n"
                                        : (i == 0 && firstUnchanged ? "none\n" : "abc\n");
        QCOMPARE(readBytes(path(names[i])), expected);
    }
}

// A file read ahead of the run, then written by another program before the run takes it, with
// as many bytes as before: the run reads it afresh, and never writes the replacement in the
// encoding of the bytes that were there.
void ReplaceCoreTest::readAheadOnlyForTheBytesRead_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<QList<QByteArray>>("allowed");
    QTest::newRow("UTF-8, then Latin-1")
        << QByteArray("Caf\xC3\xA9 widget\n") << QByteArray("Caf\xE9 widget!\n")
        << QList<QByteArray>{"Caf\xE9 widget!\n", "Caf\xE9 w\xE9"
                                                  "dget!\r\n"};
    QTest::newRow("Latin-1, then UTF-8")
        << QByteArray("Caf\xE9 widget!!\n") << QByteArray("Caf\xC3\xA9 widget!\n")
        << QList<QByteArray>{"Caf\xC3\xA9 w\xC3\xA9"
                             "dget!\r\n"};
}

void ReplaceCoreTest::readAheadOnlyForTheBytesRead()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QList<QByteArray>, allowed);
    QCOMPARE(meanwhile.size(), before.size());
    QVERIFY(writeBytes(path(u"a.txt"_s), "widget\n"));
    QVERIFY(writeBytes(path(u"b.txt"_s), before));
    // The looks ahead go to the run thirty-two names at a time: b.txt's is done once a.txt is
    // the run's.
    setTestHook({.atMoment = [&](Hook hook, const QString &name) {
        if (hook == Hook::FilePending && name == u"a.txt"_s)
            writeBytes(path(u"b.txt"_s), meanwhile);
    }});
    const RunResult result =
        runReplace({m_dir->path(), {u"a.txt"_s, u"b.txt"_s}, u"widget"_s, u"wédget"_s, false});
    QCOMPARE(readBytes(path(u"a.txt"_s)), QByteArray("w\xC3\xA9"
                                                     "dget\r\n"));
    const QByteArray now = readBytes(path(u"b.txt"_s));
    QVERIFY2(allowed.contains(now), now.toHex(' ').constData());
    QCOMPARE(result.changedCount, allowed.indexOf(now) == allowed.size() - 1 ? 2 : 1);
}

// A changed file is reported in the run's order once its new content (and its back-up) is on
// disk and in place; a name met again is read once its earlier rewrite is in place, and so
// changed once only.
void ReplaceCoreTest::changedFileReportedOnceInPlace()
{
    const QStringList names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "b.txt", "f.bin"};
    const std::map<QString, QByteArray> before = {
        {"a.txt", "nothing\n"}, {"b.txt", "abc\n"},   {"c.txt", "ABC abc\n"},
        {"d.txt", "none\n"},    {"e.txt", "x aBc\n"}, {"f.bin", bytes("abc\0")}};
    const std::map<QString, QByteArray> after = {
        {"b.txt", "x\r\n"}, {"c.txt", "x x\r\n"}, {"e.txt", "x x\r\n"}};
    for (const auto &[name, content] : before)
        writeBytes(path(name), content);
    QMutex mutex;
    QStringList synced; // by the commit's helper threads
    setTestHook({.atMoment = [&](Hook hook, const QString &name) {
        if (hook != Hook::Syncing)
            return;
        const QMutexLocker lock(&mutex);
        synced.append(name);
    }});
    QStringList done;
    QList<FileOutcome::Kind> kinds;
    const RunResult result = runReplace(
        {m_dir->path(), names, "abc", "x", true},
        whenFileDone([&](const QString &name, const FileOutcome &outcome) {
            done.append(name);
            kinds.append(outcome.kind);
            if (outcome.kind != FileOutcome::Changed)
                return;
            const QMutexLocker lock(&mutex);
            QVERIFY2(synced.contains(name), qPrintable(name + QStringLiteral(" not synced yet")));
            QCOMPARE(readBytes(path(name)), after.at(name));
            QCOMPARE(readBytes(path("bak/" + name)), before.at(name));
        }));
    QCOMPARE(done, names);
    QCOMPARE(kinds, QList<FileOutcome::Kind>({FileOutcome::Unchanged, FileOutcome::Changed,
                                              FileOutcome::Changed, FileOutcome::Unchanged,
                                              FileOutcome::Changed, FileOutcome::Unchanged,
                                              FileOutcome::Skipped}));
    QCOMPARE(result.changedCount, 3);
    QCOMPARE(result.listed.size(), 1);
    QCOMPARE(result.listed[0].name, QStringLiteral("f.bin"));
    for (const auto &[name, content] : before) {
        const auto changed = after.find(name);
        QCOMPARE(readBytes(path(name)), changed == after.end() ? content : changed->second);
    }
    // The second b.txt found nothing to do: its first rewrite's back-up stays.
    QCOMPARE(readBytes(path("bak/b.txt")), QByteArray("abc\n"));
    QCOMPARE(allEntries(path("bak")),
             QStringList({".zembrit-last-run", "b.txt", "c.txt", "e.txt"}));
    QCOMPARE(allEntries(m_dir->path()),
             QStringList({"a.txt", "b.txt", "bak", "c.txt", "d.txt", "e.txt", "f.bin"}));
}

// Changed files wait for their commit in a group, reported once it is committed; the group is
// committed once it holds its most files or bytes, or once its first file has waited its
// longest: whenever a file starts to wait, fewer files and bytes than that wait before it, and
// none from before a file that took the run longer than that.
void ReplaceCoreTest::groupEndsAtItsBounds_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("firstSize"); // bytes of the first file; the others are small
    QTest::addColumn<int>("slowFile");     // the run works long on this file; -1: on none
    QTest::newRow("most files") << CommitGroup::maxFiles + 1 << qint64(0) << -1;
    QTest::newRow("most bytes") << 2 << CommitGroup::maxBytes << -1;
    QTest::newRow("longest wait") << 3 << qint64(0) << 1;
}

void ReplaceCoreTest::groupEndsAtItsBounds()
{
    QFETCH(int, files);
    QFETCH(qint64, firstSize);
    QFETCH(int, slowFile);
    // "abc" becomes "xyz": the new content is as long as the old.
    const QByteArray line = "abc " + QByteArray(60, '-') + "\r\n";
    QStringList names;
    QList<qint64> sizes;
    for (int i = 0; i < files; ++i) {
        names.append(QStringLiteral("%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        const QByteArray content =
            i == 0 ? line.repeated(std::max<qint64>(1, (firstSize + line.size() - 1) / line.size()))
                   : line;
        writeBytes(path(names.last()), content);
        sizes.append(content.size());
    }
    QStringList done;
    QStringList wrong;
    int checked = 0;
    setTestHook({.atMoment = [&](Hook hook, const QString &name) {
        if (hook != Hook::FilePending)
            return;
        const int at = int(names.indexOf(name));
        // Reports come in the run's order: the files not reported yet are the ones waiting.
        const int waiting = at - int(done.size());
        qint64 waitingBytes = 0;
        for (int i = int(done.size()); i < at; ++i)
            waitingBytes += sizes[i];
        if (waiting >= CommitGroup::maxFiles)
            wrong << QStringLiteral("%1 waits after %2 files").arg(names[at]).arg(waiting);
        if (waitingBytes >= CommitGroup::maxBytes)
            wrong << QStringLiteral("%1 waits after %2 bytes").arg(names[at]).arg(waitingBytes);
        if (slowFile >= 0 && at > slowFile && done.size() <= slowFile)
            wrong << QStringLiteral("%1 waits after the slow file").arg(names[at]);
        if (at == slowFile)
            QThread::msleep(CommitGroup::maxMilliseconds + 50);
        ++checked;
    }});
    const RunResult result = runReplace(
        {m_dir->path(), names, "abc", "xyz", false},
        whenFileDone([&](const QString &name, const FileOutcome &) { done.append(name); }));
    QCOMPARE(result.changedCount, files);
    QCOMPARE(done, names);
    QCOMPARE(checked, files);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void ReplaceCoreTest::runReportsFailedRename()
{
    for (const char *name : {"1.txt", "2.txt", "3.txt"})
        writeBytes(path(QString::fromLatin1(name)), "abc\n");
    // Between its write and the commit, 2.txt becomes a folder: it is no longer the file read.
    // (Moved aside rather than deleted: Windows keeps the name of a deleted file while the run
    // holds it open.)
    setTestHook({.atMoment = [&](Hook hook, const QString &name) {
        const QString target = path(name);
        if (hook == Hook::FilePending && name == QStringLiteral("2.txt")) {
            QVERIFY(QFile::rename(target, target + QStringLiteral(".old")));
            QVERIFY(QDir().mkdir(target));
        }
    }});
    QList<FileOutcome::Kind> kinds;
    const RunResult result =
        runReplace({m_dir->path(), {"1.txt", "2.txt", "3.txt"}, "abc", "x", false},
                   whenFileDone([&](const QString &, const FileOutcome &outcome) {
                       kinds.append(outcome.kind);
                   }));
    QCOMPARE(kinds, QList<FileOutcome::Kind>(
                        {FileOutcome::Changed, FileOutcome::Failed, FileOutcome::Changed}));
    QCOMPARE(result.changedCount, 2);
    QCOMPARE(result.listed.size(), 1);
    QCOMPARE(result.listed[0].name, QStringLiteral("2.txt"));
    QCOMPARE(result.listed[0].outcome.problem, FileOutcome::Problem::ChangedDuringRun);
    QCOMPARE(readBytes(path("1.txt")), QByteArray("x\r\n"));
    QCOMPARE(readBytes(path("3.txt")), QByteArray("x\r\n"));
    QVERIFY(QFileInfo(path("2.txt")).isDir());
    // The file moved aside kept the content read: nothing was written into it.
    QCOMPARE(readBytes(path("2.txt.old")), QByteArray("abc\n"));
    QCOMPARE(allEntries(m_dir->path()),
             QStringList({"1.txt", "2.txt", "2.txt.old", "3.txt", "bak"}));
    QVERIFY(allEntries(path("2.txt")).isEmpty());
}

QTEST_GUILESS_MAIN(ReplaceCoreTest)
#include "tst_replacecore.moc"
