// How a run reads any file a user can point it at: characters and matches across the end of a
// block, entries of the target list that are no regular files (never a hang on a pipe or a
// device), and memory that stays flat on huge files.
#include "core/run/run.h"
#include "core/text/textreader.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "textfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zembrit;
using namespace textfixture;
using namespace Qt::StringLiterals;
using testfiles::allEntries;
using testfiles::bytes;
using testfiles::readBytes;
using testfiles::writeBytes;
using testsystem::Facility;
using testsystem::inode;
using Problem = FileOutcome::Problem;
using Node = FileOutcome::Node;

Q_DECLARE_METATYPE(FileOutcome::Problem)
Q_DECLARE_METATYPE(FileOutcome::Node)

namespace
{

// A file's content as runs of one piece repeated: written and compared in pieces of about a
// MiB, so that files of gigabytes take no memory in the test either.
struct Repeat {
    QByteArray piece;
    qint64 times;
};

template <typename Take> void streamRepeats(const QList<Repeat> &repeats, const Take &take)
{
    constexpr qint64 chunk = 1 << 20;
    for (const Repeat &repeat : repeats) {
        const qint64 perChunk = std::max<qint64>(1, chunk / repeat.piece.size());
        const QByteArray full = repeat.piece.repeated(perChunk);
        qint64 left = repeat.times;
        for (; left >= perChunk; left -= perChunk)
            take(full);
        if (left > 0)
            take(repeat.piece.repeated(left));
    }
}

bool writeRepeats(const QString &path, const QList<Repeat> &repeats)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = true;
    streamRepeats(repeats,
                  [&](const QByteArray &piece) { ok = ok && file.write(piece) == piece.size(); });
    return ok;
}

// Empty when the file holds exactly the repeats, else where it first differs.
QByteArray compareRepeats(const QString &path, const QList<Repeat> &repeats)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot open " + QFile::encodeName(path);
    qint64 at = 0;
    QByteArray difference;
    streamRepeats(repeats, [&](const QByteArray &expected) {
        if (!difference.isEmpty())
            return;
        const QByteArray actual = file.read(expected.size());
        if (actual != expected)
            difference =
                "at " + QByteArray::number(at) + " (" + firstDifference(actual, expected) + ")";
        at += expected.size();
    });
    if (difference.isEmpty() && !file.atEnd())
        difference = "longer than expected: " + QByteArray::number(file.size());
    return difference;
}

} // namespace

class ReplaceReadingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_dir.reset(); } // the big files go at once, whatever the outcome
    void characterAcrossBlockEnd_data();
    void characterAcrossBlockEnd();
    void utf8LookingBlockOfLegacyFile();
    void notRegularFilesSkipped_data();
    void notRegularFilesSkipped();
    void memoryStaysFlat();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ReplaceReadingTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A file of a little more than one block, a character or a match cut by the block's end.
void ReplaceReadingTest::characterAcrossBlockEnd_data()
{
    // What the file starts with: its byte-order mark, or a line that shows its encoding.
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("unit"); // one filler character, as the file holds it
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("cut"); // bytes of piece in the first block
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    // Empty: the system cannot read the file exactly, and it must be left as it is.
    QTest::addColumn<QByteArray>("newPiece");

    const QByteArray none;
    const QByteArray crlf = "\r\n";
    const QByteArray utf8 = "\xE4\xB8\xAD\xE6\x96\x87";    // 中文
    const QByteArray utf8New = "\xE6\xB1\x89\xE5\xAD\x97"; // 汉字
    for (int cut = 1; cut < 6; ++cut)
        QTest::addRow("UTF-8, match cut after %d bytes", cut)
            << none << QByteArray("x") << crlf << utf8 << cut << u"中文"_s << u"汉字"_s << utf8New;

    // A line of Chinese first: a file that shows it is Chinese takes Chinese texts.
    const QByteArray gbLine = fixture("zh-gbk.txt");
    const QByteArray gb = "\xD6\xD0\xCE\xC4";    // 中文
    const QByteArray gbNew = "\xBA\xBA\xD7\xD6"; // 汉字
    for (int cut = 1; cut < 4; ++cut)
        QTest::addRow("GB18030, match cut after %d bytes", cut)
            << gbLine << QByteArray("x") << crlf << gb << cut << u"中文"_s << u"汉字"_s << gbNew;
    // An ASCII find text is looked for in a legacy file's bytes before the file is decoded:
    // one cut by the block's end is found there too.
    for (int cut = 1; cut < 6; ++cut)
        QTest::addRow("GB18030, ASCII match cut after %d bytes", cut)
            << gbLine << QByteArray("x") << crlf << QByteArray("needle") << cut << u"NEEDLE"_s
            << u"pin"_s << QByteArray("pin");
    const QByteArray fourBytes = "\x81\x39\xEE\x39"; // 㐀
    // Without a GB18030 converter nothing reads 㐀 (see rewriteEncoded).
    const bool gbReadable = systemReadsGb18030();
    const char *gbUnreadable = gbReadable ? "" : " (no GB18030 converter: left alone)";
    for (int cut = 1; cut < 4; ++cut)
        QTest::addRow("GB18030, four-byte character cut after %d bytes%s", cut, gbUnreadable)
            << none << QByteArray("x") << crlf << fourBytes + "abc" << cut << u"ABC"_s << u"x"_s
            << (gbReadable ? fourBytes + "x" : QByteArray());
    QTest::addRow("GB18030, four-byte match cut%s", gbUnreadable)
        << gbLine << QByteArray("x") << crlf << fourBytes << 2 << u"㐀"_s << u"一"_s
        << (gbReadable ? QByteArray("\xD2\xBB") : QByteArray());

    // A CR LF cut between its bytes is one line end, not a lone CR and an LF.
    QTest::newRow("UTF-8, CR LF cut") << none << QByteArray("x") << crlf << QByteArray("a\r\nb")
                                      << 2 << u"B"_s << u"c"_s << QByteArray("a\r\nc");
    QTest::newRow("GB18030, LF cut from the CR")
        << none << QByteArray("x") << crlf << gb + "\r\nb" << 5 << u"B"_s << u"c"_s << gb + "\r\nc";

    // A surrogate pair cut between its halves is one character: kept, and found.
    const QByteArray le = "\xFF\xFE";
    const QByteArray leUnit = bytes("x\0");
    const QByteArray leEnd = bytes("\r\0\n\0");
    const QByteArray lePair = bytes("\x3D\xD8\x00\xDE"); // U+1F600
    QTest::newRow("UTF-16 LE, pair cut, match after it")
        << le << leUnit << leEnd << lePair + bytes("a\0") << 2 << u"A"_s << u"b"_s
        << lePair + bytes("b\0");
    QTest::newRow("UTF-16 LE, pair cut, match of the pair")
        << le << leUnit << leEnd << lePair << 2 << u"\U0001F600"_s << u"中"_s
        << QByteArray("\x2D\x4E");
    const QByteArray be = "\xFE\xFF";
    const QByteArray bePair = bytes("\xD8\x3D\xDE\x00");
    QTest::newRow("UTF-16 BE, pair cut, match after it")
        << be << bytes("\0x") << bytes("\0\r\0\n") << bePair + bytes("\0a") << 2 << u"A"_s << u"b"_s
        << bePair + bytes("\0b");
    QTest::newRow("UTF-16 LE, CR LF cut") << le << leUnit << leEnd << bytes("a\0\r\0\n\0b\0") << 4
                                          << u"B"_s << u"c"_s << bytes("a\0\r\0\n\0c\0");
    QTest::newRow("UTF-16 BE, match cut between characters")
        << be << bytes("\0x") << bytes("\0\r\0\n") << bytes("\0a") + bePair << 2 << u"a\U0001F600"_s
        << u"中"_s << QByteArray("\x4E\x2D");
}

void ReplaceReadingTest::characterAcrossBlockEnd()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, piece);
    QFETCH(int, cut);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, newPiece);

    // Lines of filler up to the block's end, less the piece's first cut bytes.
    const qsizetype fillerSize = TextReader::blockSize - cut - mark.size();
    QCOMPARE(fillerSize % unit.size(), 0);
    const QByteArray line = unit.repeated(70) + lineEnd;
    QByteArray filler = line.repeated(fillerSize / line.size());
    filler += unit.repeated((fillerSize - filler.size()) / unit.size());
    const QByteArray before = mark + filler + piece + lineEnd;
    const QByteArray expected = newPiece.isEmpty() ? before : mark + filler + newPiece + lineEnd;
    QCOMPARE(before.indexOf(piece, mark.size() + filler.size() - 4), TextReader::blockSize - cut);

    writeBytes(path("t.txt"), before);
    const FileOutcome outcome =
        runOne(m_dir->path(), QStringLiteral("t.txt"), find, replacement, false);
    QCOMPARE(outcome.kind, newPiece.isEmpty() ? FileOutcome::Skipped : FileOutcome::Changed);
    QCOMPARE(outcome.problem, newPiece.isEmpty() ? Problem::UnknownEncoding : Problem::None);
    const QByteArray after = readBytes(path("t.txt"));
    QVERIFY2(after == expected, firstDifference(after, expected).constData());
}

// A file that reads as UTF-8 for a whole block and only after it turns out GB18030: what the
// first block held as UTF-8 counts for nothing once the file is read in its own encoding.
void ReplaceReadingTest::utf8LookingBlockOfLegacyFile()
{
    // C3 A9 is é in UTF-8 but 茅 in GB18030, at the first block's end; the Chinese after it, in
    // the second block, is no UTF-8 (and shows the detector that the file is Chinese). Lines end
    // in LF alone, so a rewrite, even to the same text, would show.
    const QByteArray cafe = "caf\xC3\xA9\n";
    const QByteArray line = "plain text\n";
    const qsizetype filler = TextReader::blockSize - cafe.size();
    QByteArray before = line.repeated(filler / line.size() - 1);
    before += QByteArray(filler - before.size() - 1, 'x') + "\n" + cafe;
    QCOMPARE(before.size(), TextReader::blockSize);
    before += fixture("zh-gbk-traditional.txt");
    writeBytes(path("t.txt"), before);
    const quint64 oldInode = inode(path("t.txt"));

    const FileOutcome outcome =
        runOne(m_dir->path(), QStringLiteral("t.txt"), u"CAFÉ"_s, u"cafe"_s, false);
    QCOMPARE(outcome.kind, FileOutcome::Unchanged);
    QCOMPARE(outcome.problem, Problem::None);
    QVERIFY(readBytes(path("t.txt")) == before);
    QCOMPARE(inode(path("t.txt")), oldInode);
}

// Everything in the list that is no regular file is skipped unopened and left as it is; nothing
// blocks on a pipe or reads a device without end. The run goes in a child process, so that a
// hang fails the test instead of stalling it.
void ReplaceReadingTest::notRegularFilesSkipped_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::newRow("back-up on") << true;
    QTest::newRow("back-up off") << false;
}

void ReplaceReadingTest::notRegularFilesSkipped()
{
    TESTSYSTEM_NEED(Facility::SpecialFiles);
    QFETCH(bool, backUp);
    QVERIFY(testsystem::makePipe(path("pipe")));
    QVERIFY(QFile::link(QStringLiteral("pipe"), path("pipe link")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), path("null")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(testsystem::makeSocket(path("socket")));
    writeBytes(path("a.txt"), "abc\r\n");
    const QStringList before = allEntries(m_dir->path());

    const QList<QPair<QString, Node>> skipped = {
        {"pipe", Node::Pipe},       {"pipe link", Node::Pipe}, {"zero", Node::CharDevice},
        {"null", Node::CharDevice}, {"socket", Node::Socket},  {"folder", Node::Folder},
    };
    QStringList names;
    for (const auto &entry : skipped)
        names.append(entry.first);
    names.append(QStringLiteral("a.txt")); // the run goes on past them
    childrun::Options options;
    options.timeoutMs = 120 * 1000;
    const childrun::Run run = childrun::run({m_dir->path(), names, "ABC", "x", backUp}, options);
    QVERIFY2(run.finished, "the run did not finish");

    QCOMPARE(run.files.size(), names.size());
    for (qsizetype i = 0; i < skipped.size(); ++i) {
        const childrun::FileLine &line = run.files[i];
        QCOMPARE(line.name, skipped[i].first);
        QCOMPARE(line.outcome.kind, FileOutcome::Skipped);
        QCOMPARE(line.outcome.problem, Problem::NotRegularFile);
        QCOMPARE(line.outcome.node, skipped[i].second);
    }
    QCOMPARE(run.files.last().outcome.kind, FileOutcome::Changed);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));

    // Each is still what it was, and nothing was left beside them.
    QVERIFY(testsystem::isPipe(path("pipe")));
    QVERIFY(testsystem::isSocket(path("socket")));
    QCOMPARE(QFileInfo(path("pipe link")).symLinkTarget(), path("pipe"));
    QCOMPARE(QFileInfo(path("zero")).symLinkTarget(), QStringLiteral("/dev/zero"));
    QCOMPARE(QFileInfo(path("null")).symLinkTarget(), QStringLiteral("/dev/null"));
    QVERIFY(allEntries(path("folder")).isEmpty());
    QStringList expected = before + QStringList{"bak"};
    expected.sort();
    QCOMPARE(allEntries(m_dir->path()), expected);
    QCOMPARE(allEntries(path("bak")),
             backUp ? (QStringList{".zembrit-last-run", "a.txt"}) : QStringList());
}

// Memory that does not grow with a file's size or a line's length, measured as the peak resident
// size of a child that runs over a sparse file of 5 GiB (NUL bytes only, no line end), one line of
// 1 GiB with a match near each end, and 200 MB of GB18030 whose characters fall across the end
// of every block somewhere. Nothing here depends on the machine's speed.
void ReplaceReadingTest::memoryStaysFlat()
{
    TESTSYSTEM_NEED(Facility::GigabyteFiles);
    constexpr qint64 lineSize = qint64(1) << 30;
    constexpr qint64 gbLines = 200'000'000 / 27;
    constexpr qint64 limitKiB = 128 * 1024;
    // The line and the GB18030 file twice (old and new), and room to spare.
    constexpr qint64 needed = 2 * lineSize + 2 * 200'000'000 + (qint64(512) << 20);
    const QStorageInfo storage(m_dir->path());
    if (storage.bytesAvailable() < needed)
        QSKIP(qPrintable(QStringLiteral("needs %1 MB free in %2, has %3 MB")
                             .arg(needed >> 20)
                             .arg(m_dir->path())
                             .arg(storage.bytesAvailable() >> 20)));

    {
        QFile sparse(path("sparse.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(5) << 30)); // a hole: no disk taken
    }
    const QByteArray x = "x";
    const qint64 middle = lineSize - 2 * 1000 - 2 * 6;
    QVERIFY(writeRepeats(path("line.txt"),
                         {{x, 1000}, {"needle", 1}, {x, middle}, {"NEEDLE", 1}, {x, 1000}}));
    // 27 bytes, odd, so that over the blocks the block's end falls at every byte of the line.
    const QByteArray gbLine = "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE Needle \x81\x39\xEE\x39 "
                              "\xCC\xE6\xBB\xBB,\n";
    QCOMPARE(gbLine.size(), 27);
    QVERIFY(writeRepeats(path("gb18030.txt"), {{gbLine, gbLines}}));

    childrun::Options options;
    options.limitKiB = limitKiB;
    const childrun::Run run = childrun::run(
        {m_dir->path(), {"sparse.bin", "line.txt", "gb18030.txt"}, "needle", "pin", false},
        options);
    const QByteArray peak = "peak resident size " + QByteArray::number(run.maxRssKiB) + " KiB";
    QVERIFY2(run.finished, peak.constData());
    QVERIFY2(run.maxRssKiB > 0 && run.maxRssKiB < limitKiB, peak.constData());
    QCOMPARE(run.files.size(), 3);
    QCOMPARE(run.files[0].outcome.kind, FileOutcome::Skipped);
    QCOMPARE(run.files[0].outcome.problem, Problem::Binary);
    QCOMPARE(run.files[1].outcome.kind, FileOutcome::Changed);
    QCOMPARE(run.files[2].outcome.kind, FileOutcome::Changed);

    const QByteArray lineDifference = compareRepeats(
        path("line.txt"), {{x, 1000}, {"pin", 1}, {x, middle}, {"pin", 1}, {x, 1000}, {"\r\n", 1}});
    QVERIFY2(lineDifference.isEmpty(), lineDifference.constData());
    QByteArray gbNewLine = gbLine;
    gbNewLine.replace("Needle", "pin").replace("\n", "\r\n");
    const QByteArray gbDifference = compareRepeats(path("gb18030.txt"), {{gbNewLine, gbLines}});
    QVERIFY2(gbDifference.isEmpty(), gbDifference.constData());
}

QTEST_GUILESS_MAIN(ReplaceReadingTest)
#include "tst_replacereading.moc"
