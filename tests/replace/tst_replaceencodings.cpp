// Files in the encodings real folders hold: what each is read as, the bytes written or the
// reason it is left alone, and the converters under them (tst_replacereading: how any file is
// read, block by block).
#include "core/platform/directory.h"
#include "core/run/run.h"
#include "core/text/charsetpolicy.h"
#include "core/text/codec.h"
#include "core/text/legacycodec.h"

#include "common/testfiles.h"
#include "common/testsystem.h"
#include "textfixture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

using namespace zembrit;
using namespace textfixture;
using namespace Qt::StringLiterals;
using testfiles::bytes;
using testfiles::readBytes;
using testfiles::writeBytes;
using testsystem::inode;
using Problem = FileOutcome::Problem;

Q_DECLARE_METATYPE(FileOutcome::Kind)
Q_DECLARE_METATYPE(FileOutcome::Problem)

namespace
{

// Linux reads what Qt's converters lack (JIS X 0213's Shift_JIS and EUC-JP, ISO-8859-16, Johab)
// through the C library's; Windows has no such converters.
#ifdef Q_OS_WIN
constexpr bool systemHasIconv = false;
#else
constexpr bool systemHasIconv = true;
#endif

// In place of an encoding's name where a row says what must be true of the file whatever the
// charset detector names (a newer one may name another of the code pages it could be).
const QString anyGuess = QStringLiteral("*");

} // namespace

class ReplaceEncodingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_dir.reset(); }
    void converterRefusesInvalidBytes_data();
    void converterRefusesInvalidBytes();
    void gbCodecAgreesWithConverter_data();
    void gbCodecAgreesWithConverter();
    void rewriteEncoded_data();
    void rewriteEncoded();
    void johabKnownByItsBytes_data();
    void johabKnownByItsBytes();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ReplaceEncodingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The system's converter refuses bytes that are no character of its encoding, rather than
// reading them as a stand-in ("?", or a lead byte and the byte after it as one "?"): a file is
// read in an encoding only when all of it is text there. Each bad byte is followed by more than
// a character's length, so that it cannot be taken for a character cut off at a block's end.
void ReplaceEncodingsTest::converterRefusesInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // null: refused
    // What a file that is not UTF-8 is read as first: GB18030, or the system's code page.
    const QByteArray first = preferredLegacyEncoding();
    QTest::newRow("first, valid") << first << QByteArray("\xD6\xD0\xCE\xC4 abc") << u"中文 abc"_s;
    QTest::newRow("first, lead byte before a blank")
        << first << QByteArray("a\x81 bcde") << QString();
    QTest::newRow("first, lead byte before DEL")
        << first << QByteArray("a\x81\x7F bcd") << QString();
    QTest::newRow("first, lead byte before a line end")
        << first << QByteArray("\xD6\xD0\xCE\r\nabcd") << QString();
    QTest::newRow("Shift-JIS, valid")
        << QByteArray("SHIFT_JIS") << QByteArray("\x95\xB6 abc") << u"文 abc"_s;
    QTest::newRow("Shift-JIS, lead byte before a blank")
        << QByteArray("SHIFT_JIS") << QByteArray("\x81 abcd") << QString();
    QTest::newRow("Big5, lead byte before a blank")
        << QByteArray("BIG5") << QByteArray("\xA4 abcd") << QString();
    QTest::newRow("EUC-KR, lead byte before a blank")
        << QByteArray("CP949") << QByteArray("\xB0 abcd") << QString();
}

void ReplaceEncodingsTest::converterRefusesInvalidBytes()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const std::unique_ptr<LegacyConverter> converter = LegacyConverter::create(encoding);
    QVERIFY2(converter, encoding.constData());
    QString decoded;
    const bool ok = converter->decode(bytes.constData(), bytes.size(), decoded);
    if (text.isNull()) {
        QVERIFY2(!ok, qPrintable(u"read as \""_s + decoded + u'"'));
    } else {
        QVERIFY(ok);
        QCOMPARE(decoded, text);
    }
}

// GB18030 is read and written through tables for speed: for any bytes, cut anywhere between two
// blocks, the codec must give the converter's own text where the converter reads the bytes and
// writes them back the same, write that text back as the same bytes, and refuse all else.
void ReplaceEncodingsTest::gbCodecAgreesWithConverter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("abc xyz\r\n");
    QTest::newRow("GB2312 pairs") << QByteArray("\xD6\xD0\xCE\xC4 abc\xA1\xA1");
    QTest::newRow("GBK pairs, trail below 80")
        << QByteArray("\x81\x40\x81\x7E\x81\x80\xFE\x40\xFE\xFE");
    QTest::newRow("user-defined area") << QByteArray("\xAA\xA1\xF8\xFE\xA1\x40");
    QTest::newRow("four-byte, BMP") << QByteArray("a\x81\x30\x81\x30 b\x81\x39\xEE\x39");
    QTest::newRow("four-byte, beyond BMP") << QByteArray("\x90\x30\x81\x30x\xE3\x32\x9A\x35");
    QTest::newRow("pairs around four bytes")
        << QByteArray("\xD6\xD0\x81\x30\x81\x30\xCE\xC4\xD6\xD0");
    QTest::newRow("lead byte at the end") << QByteArray("ab\xD6");
    QTest::newRow("lead byte before a blank") << QByteArray("a\x81 bc");
    QTest::newRow("lead byte before DEL") << QByteArray("\xD6\xD0\x81\x7F");
    QTest::newRow("lead byte before FF") << QByteArray("\xD6\xD0\x81\xFF");
    QTest::newRow("80") << QByteArray("\xD6\xD0\x80");
    QTest::newRow("FF") << QByteArray("\xD6\xD0\xFF ab");
    QTest::newRow("four-byte cut short") << QByteArray("\xD6\xD0\x81\x30\x81");
    QTest::newRow("NUL") << bytes("\xD6\xD0\0ab");
    QByteArray pairs;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F)
                pairs.append(char(lead)).append(char(trail));
        }
    }
    QTest::newRow("every pair") << pairs;
}

void ReplaceEncodingsTest::gbCodecAgreesWithConverter()
{
    QFETCH(QByteArray, bytes);
    if (!systemReadsGb18030())
        QSKIP("no GB18030 converter");
    const auto in = LegacyConverter::create("GB18030");
    const auto out = LegacyConverter::create("GB18030");
    QString expected;
    QByteArray back;
    const bool readable = in->decode(bytes.constData(), bytes.size(), expected) &&
                          out->encode(expected, back) && back == bytes &&
                          !expected.contains(QChar(0));
    QList<qsizetype> cuts;
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        if (bytes.size() < 64 || cut < 5 || cut % 997 == 0 || cut > bytes.size() - 5)
            cuts.append(cut);
    }
    for (const qsizetype cut : cuts) {
        TextCodec codec("GB18030");
        QVERIFY(codec.isValid());
        QByteArray text;
        Problem problem = codec.decode(bytes.constData(), cut, false, text);
        if (problem == Problem::None)
            problem = codec.decode(bytes.constData() + cut, bytes.size() - cut, true, text);
        const QByteArray where = "cut after " + QByteArray::number(cut);
        if (!readable) {
            QVERIFY2(problem != Problem::None, where.constData());
            continue;
        }
        QVERIFY2(problem == Problem::None, where.constData());
        QVERIFY2(QString::fromUtf8(text) == expected, where.constData());
    }
    // Each pair alone too: one the tables do not hold sends the rest of a pass to the converter.
    if (QTest::currentDataTag() == QByteArrayLiteral("every pair")) {
        QCOMPARE(expected.size(), bytes.size() / 2);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            TextCodec codec("GB18030");
            QByteArray text;
            QCOMPARE(codec.decode(bytes.constData() + 2 * i, 2, true, text), Problem::None);
            QCOMPARE(QString::fromUtf8(text), expected.mid(i, 1));
            QByteArray encoded;
            QVERIFY(codec.encode(text.constData(), text.size(), encoded));
            QCOMPARE(encoded, bytes.mid(2 * i, 2));
        }
    }
    if (readable) {
        TextCodec codec("GB18030");
        const QByteArray text = expected.toUtf8();
        QByteArray encoded;
        QVERIFY(codec.encode(text.constData(), text.size(), encoded));
        QCOMPARE(encoded, bytes);
    }
}

void ReplaceEncodingsTest::rewriteEncoded_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<FileOutcome::Kind>("kind");
    QTest::addColumn<Problem>("problem");
    // Named in the outcome of an encoding problem; anyGuess: whatever a detector's guess names.
    QTest::addColumn<QString>("encoding");
    // A changed file is its old bytes with every piece made newPiece (the fixtures' lines end in
    // CR LF already): the bytes of the text in the file's own encoding, written out here.
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("newPiece");
    const auto changed = [](const char *row, const QByteArray &before, const QString &find,
                            const QString &replacement, const QByteArray &piece,
                            const QByteArray &newPiece) {
        QTest::newRow(row) << before << find << replacement << FileOutcome::Changed << Problem::None
                           << QString() << piece << newPiece;
    };
    const auto unchanged = [](const char *row, const QByteArray &before, const QString &find,
                              const QString &replacement) {
        QTest::newRow(row) << before << find << replacement << FileOutcome::Unchanged
                           << Problem::None << QString() << QByteArray() << QByteArray();
    };
    const auto skipped = [](const char *row, const QByteArray &before, const QString &find,
                            const QString &replacement, Problem problem,
                            const QString &encoding = QString()) {
        QTest::newRow(row) << before << find << replacement << FileOutcome::Skipped << problem
                           << encoding << QByteArray() << QByteArray();
    };

    // Not GB18030 (an accented letter before a blank already breaks it): the detector's.
    const QByteArray latin1 = fixture("fr-latin1.txt");
    changed("Latin-1, ASCII find text", latin1, "CHAUD", "froid", "chaud", "froid");
    changed("Latin-1, accented find text", latin1, u"CAFÉ"_s, u"thé"_s, "caf\xE9", "th\xE9");
    skipped("Latin-1, replacement it cannot hold", latin1, "chaud", u"热"_s, Problem::Unencodable,
            "ISO-8859-1");

    const QByteArray cp1252 = fixture("fr-cp1252.txt");
    changed("Windows-1252, ASCII find text", cp1252, "BONJOUR", "salut", "bonjour", "salut");
    changed("Windows-1252, curly quotes", cp1252, u"“bonjour”"_s, u"«salut»"_s,
            "\x93"
            "bonjour\x94",
            "\xAB"
            "salut\xBB");
    changed("Windows-1252, accented find text", cp1252, u"L’ÉTÉ"_s, u"l’hiver"_s, "l\x92\xE9t\xE9",
            "l\x92hiver");
    skipped("Windows-1252, replacement it cannot hold", cp1252, u"café"_s, u"咖啡"_s,
            Problem::Unencodable, "WINDOWS-1252");

    // The ways a legacy file was misread, each with an ASCII, a Latin and a Chinese replacement.
    // German in Latin-1: ä before a letter makes a GB18030 character with it (E4 75), but the
    // text does not read as Chinese, and the detector's Latin-1 is sure (its accented letters
    // are letters in words): the u after ä is found, é written as Latin-1.
    const QByteArray german = fixture("de-latin1.txt");
    changed("German Latin-1, ASCII replacement", german, "U", "v", "u", "v");
    changed("German Latin-1, Latin replacement", german, "gelegen", u"gelégen"_s, "gelegen",
            "gel\xE9gen");
    skipped("German Latin-1, Chinese replacement", german, "Fluss", u"河"_s, Problem::Unencodable,
            "ISO-8859-1");
    // Polish in Windows-1250: the a after ł (B3 61) is an a.
    const QByteArray polish = fixture("pl-cp1250.txt");
    changed("Polish Windows-1250, ASCII replacement", polish, "A", "@", "a", "@");
    changed("Polish Windows-1250, Latin replacement", polish, "domu", u"dómé"_s, "domu",
            "d\xF3m\xE9");
    skipped("Polish Windows-1250, Chinese replacement", polish, "domu", u"家"_s,
            Problem::Unencodable, "WINDOWS-1250");
    // The escape encodings, where the system has a converter for them (Windows' converters
    // cannot report errors in them: there the file is left alone, named).
    const auto escapeRow = [&](const char *row, const QByteArray &before, const QString &find,
                               const QString &replacement, const QByteArray &piece,
                               const QByteArray &newPiece, const char *encoding) {
        if (!LegacyConverter::create(encoding))
            skipped((QByteArray(row) + " (no converter: left alone)").constData(), before, find,
                    replacement, Problem::NoConverter, QString::fromLatin1(encoding));
        else if (piece.isEmpty())
            unchanged(row, before, find, replacement);
        else if (newPiece.isEmpty())
            skipped(row, before, find, replacement, Problem::Unencodable,
                    QString::fromLatin1(encoding));
        else
            changed(row, before, find, replacement, piece, newPiece);
    };
    // ISO-2022-JP is 7-bit: known by its escapes, never read as ASCII. r is a byte of を (24 72).
    const QByteArray jis = fixture("ja-iso2022jp.txt");
    const char *const jp = "ISO-2022-JP";
    escapeRow("ISO-2022-JP, ASCII replacement", jis, "A", "@", " data", " d@t@", jp);
    escapeRow("ISO-2022-JP, letter that is a byte of a kana", jis, "R", "x", {}, {}, jp);
    escapeRow("ISO-2022-JP, Latin replacement", jis, "data", u"données"_s, "data", {}, jp);
    escapeRow("ISO-2022-JP, Chinese replacement", jis, u"データ"_s, u"数据"_s, "$B%G!<%?", "$B?t?x",
              jp);
    // HZ brackets GB2312 in ~{ ~}: the D of 5D (的) is no letter.
    const QByteArray hz = fixture("zh-hz.txt");
    const char *const hzName = "HZ-GB-2312";
    escapeRow("HZ, ASCII replacement", hz, "D", "x", " data", " xata", hzName);
    escapeRow("HZ, Latin replacement", hz, "data", u"donnée"_s, " data", " donn~{(&~}e", hzName);
    escapeRow("HZ, Chinese replacement", hz, u"中文"_s, u"汉字"_s, "VPND", "::WV", hzName);
    // HZ's brackets in plain ASCII that does not read as HZ (a space is no GB2312 byte; an ASCII
    // word decodes, but as rare characters): read as the ASCII it is, on every system, whether
    // or not it has an HZ converter, not left alone as unreadable HZ nor read as HZ.
    const QByteArray tildes = "See Fig.~{1} in TeX, ~} in code\r\n";
    unchanged("ASCII with HZ's brackets, no match", tildes, u"中文"_s, u"汉字"_s);
    changed("ASCII with HZ's brackets, match", tildes, "CODE", "text", " code", " text");
    // ASCII words in HZ's brackets, which still read as HZ: ASCII texts go in as ASCII; a
    // replacement beyond ASCII would be UTF-8 in an ASCII file and HZ in an HZ one.
    const QString asciiOrHz = u"UTF-8 / HZ-GB-2312"_s;
    const QByteArray hzWord = fixture("en-hz-brackets.txt");
    skipped("ASCII word in HZ's brackets, replacement beyond ASCII", hzWord, "NAME", "Ж",
            Problem::UncertainEncoding, asciiOrHz);
    changed("ASCII word in HZ's brackets, ASCII replacement", hzWord, "NAME", "id", "name", "id");
    // A word in capitals pairs as common characters (C1 CE C1 C5): still a word.
    skipped("ASCII word in capitals in HZ's brackets", "Use ~{NAME~} here.\r\n", "name", "Ж",
            Problem::UncertainEncoding, asciiOrHz);
    // Letters and digits that pair as rare characters or none (F8 B1 is outside GB2312).
    skipped("ASCII in HZ's brackets, not a word", "Set ~{x1y2~} here.\r\n", "X1Y2", "Ж",
            Problem::UncertainEncoding, asciiOrHz);
    // One bracket whose two letters read as a common character (题): ASCII for ASCII texts, HZ
    // where a find text beyond ASCII is there, unsure for the rest.
    const QByteArray hzOne = "GTK ~{Lb~}\r\n";
    if (LegacyConverter::create(hzName)) {
        skipped("one HZ bracket, Chinese replacement", hzOne, "GTK", u"简体字"_s,
                Problem::UncertainEncoding, asciiOrHz);
        changed("one HZ bracket, Chinese find text", hzOne, u"题"_s, u"简体字"_s, "~{Lb~}",
                "~{<rLeWV~}");
        changed("one HZ bracket, ASCII texts", hzOne, "GTK", "Qt", "GTK", "Qt");
    }
    // The escape encodings end a last line without a line end as any other.
    escapeRow("HZ, no final line end", "FTP ~{4z@mVw;zC{~}", "FTP", "ftp", "FTP ~{4z@mVw;zC{~}",
              "ftp ~{4z@mVw;zC{~}\r\n", hzName);
    escapeRow("ISO-2022-JP, no final line end", "data \x1B$B%G!<%?\x1B(B", "DATA", "x",
              "data \x1B$B%G!<%?\x1B(B", "x \x1B$B%G!<%?\x1B(B\r\n", jp);
    // Shift_JIS-2004: the detector says Shift_JIS, which does not read it (ㇰ is 83 EC). Read in
    // JIS X 0213's Shift_JIS where the system has it (the C library's on Linux); elsewhere left
    // alone, whatever the texts: it also decodes as GB18030, where the o of "go" is found but
    // the k of ヌ (83 6B) would be taken for a letter.
    const QByteArray sjis2004 = fixture("ja-sjis2004.txt");
    if (systemHasIconv) {
        changed("Shift_JIS-2004, ASCII replacement", sjis2004, "K", "x", "Tokyo", "Toxyo");
        changed("Shift_JIS-2004, Japanese replacement", sjis2004, "Tokyo", u"東京"_s, "Tokyo",
                "\x93\x8C\x8B\x9E");
        skipped("Shift_JIS-2004, replacement it cannot hold", sjis2004, "Tokyo", u"东京"_s,
                Problem::Unencodable, "SHIFT_JISX0213");
    } else {
        for (const auto &[row, find, replacement] :
             {std::tuple{"Shift_JIS-2004, ASCII replacement (no converter)", u"K"_s, u"x"_s},
              {"Shift_JIS-2004, Japanese replacement (no converter)", u"Tokyo"_s, u"東京"_s}}) {
            QTest::newRow(row) << sjis2004 << find << replacement << FileOutcome::Skipped
                               << Problem::GuessUnreadable << u"SHIFT_JIS"_s << QByteArray()
                               << QByteArray();
        }
    }

    // Afrikaans in Windows-1252, which the detector calls MAC-CENTRALEUROPE: ê (EA) would be
    // a capital Í after a small letter there, so the guess is wrong. Its readers are the Latin
    // code pages that read it as words, code page 852 among them (multimedialŕer, Slovak), which
    // writes é as 82: ASCII texts go in, é does not, and no Latin code page holds 图.
    const QByteArray afrikaans = fixture("af-cp1252.txt");
    changed("Afrikaans named Mac, ASCII replacement", afrikaans, "A", "@", "a", "@");
    skipped("Afrikaans named Mac, Latin replacement", afrikaans, "beeld", u"béeld"_s,
            Problem::ReadersDisagree, anyGuess);
    skipped("Afrikaans named Mac, Chinese replacement", afrikaans, "beeld", u"图"_s,
            Problem::Unencodable, anyGuess);

    // Two characters, which the detector takes for KOI8-R: GB18030 comes first, as they read
    // as Chinese (both bytes A1-FE), but two characters show nothing for sure (a German "Größe"
    // fits GB2312 as well): ASCII texts go in after ASCII; a Chinese find text that GB18030
    // alone reads there is evidence.
    const QByteArray gbShort = fixture("zh-gb18030-short.txt");
    changed("GB18030 short, ASCII find text", gbShort, "ABC", "xyz", "abc", "xyz");
    changed("GB18030 short, Chinese find text", gbShort, u"文"_s, u"字"_s, "\xCE\xC4", "\xD7\xD6");
    skipped("GB18030 short, Latin replacement", gbShort, "ABC", u"é"_s, Problem::UncertainEncoding,
            QString::fromLatin1(preferredLegacyEncoding()));
    // 時間 is 95 72 E9 67 in GB18030: second bytes r and g, outside the GB2312 area, as an
    // accented letter before a letter makes them. The detector calls this text Windows-1250,
    // in which the first byte would be a bullet: both guesses unsure. A match after a byte
    // beyond ASCII may be a second byte: left alone; one after ASCII is one in any reading.
    const QByteArray gbLetters = "\x95r\xE9g hour\r\n";
    skipped("GB18030 short, letter that may be a second byte", gbLetters, "R", "R",
            Problem::UncertainEncoding, anyGuess);
    changed("GB18030 short, letters after ASCII", gbLetters, "HOUR", "day", "hour", "day");
    skipped("GB18030 short, unsure, Latin replacement", gbLetters, "HOUR", u"été"_s,
            Problem::UncertainEncoding, anyGuess);
    changed("GB18030 short, unsure, Chinese find text only GB18030 reads", gbLetters, u"時間"_s,
            u"时间"_s, "\x95r\xE9g", "\xCA\xB1\xBC\xE4");

    // The find text as evidence: a legacy file too short to show its encoding is read in the
    // readings that hold the find text, where all of them write the replacement alike. A short
    // GBK line (what a Simplified-Chinese user's Windows writes) holds 世界 in GBK alone.
    if (systemReadsGb18030()) {
        changed("short GBK line, Chinese find text", "\xD6\xD0\xCE\xC4\xCA\xC0\xBD\xE7\r\n",
                u"世界"_s, u"天下"_s, "\xCA\xC0\xBD\xE7", "\xCC\xEC\xCF\xC2");
        changed("short GBK line with a Latin word, Chinese find text",
                "\xD6\xD0\xCE\xC4 Widget \xCA\xC0\xBD\xE7\r\n", u"世界"_s, u"天下"_s,
                "\xCA\xC0\xBD\xE7", "\xCC\xEC\xCF\xC2");
        changed("short GBK configuration line, Chinese find text",
                "\xB1\xEA\xCC\xE2=\xD6\xD0\xCE\xC4\xCA\xC0\xBD\xE7\r\n", u"世界"_s, u"天下"_s,
                "\xCA\xC0\xBD\xE7", "\xCC\xEC\xCF\xC2");
        // É is four bytes in GB18030 (81 30 87 37), which no one-byte code page reads as text.
        changed("short GB18030 line, Latin find text in another case",
                "\x81\x30\x87\x37"
                "cole \xD1\xA7\xD0\xA3\r\n",
                u"école"_s, u"ÉCOLE"_s,
                "\x81\x30\x87\x37"
                "cole",
                "\x81\x30\x87\x37"
                "COLE");
    }
    // Short one-byte lines whose guess reads the find text otherwise (İ as Ż, õ as ő, ć as ĉ,
    // ë as ė): never "nothing to change" where a reading the bytes allow holds it. Another code
    // page reads each of them as a word of letters too, without the find text: listed.
    skipped("Windows-1254 read as another code page, Turkish find text", "Pozlama \xDDndeksi\r\n",
            u"İndeksi"_s, u"İçerik"_s, Problem::UncertainEncoding, anyGuess);
    skipped("Windows-1257 read as another code page, Estonian find text",
            "TEGEVUS on 'read' v\xF5i 'skip'\r\n", u"või"_s, "ehk", Problem::UncertainEncoding,
            anyGuess);
    skipped("Windows-1250 read as another code page, Croatian find text",
            "Da li omogu\xE6iti animacije\r\n", u"omogućiti"_s, u"uključiti"_s,
            Problem::UncertainEncoding, anyGuess);
    skipped("Windows-1250 Albanian, find text another code page reads otherwise",
            "Figur\xEB TIFF\r\n", u"Figurë"_s, "Imazh", Problem::UncertainEncoding, anyGuess);
    // Polish in ISO-8859-16, whose ę (FD) ISO-8859-13 reads as ż: the find text is there in one
    // reading of words, not in the other.
    skipped("ISO-8859-16 Polish, a letter another code page reads there",
            "eksport kluczy nie powi\xF3"
            "d\xB3 si\xFD: %s\r\n",
            u"ż"_s, "x", systemHasIconv ? Problem::UncertainEncoding : Problem::NoConverter,
            anyGuess);
    changed("Big5 read as a one-byte code page, Chinese find text",
            "\xBE"
            "B juuro-ku-kai\r\n",
            u"遮"_s, u"文"_s,
            "\xBE"
            "B",
            "\xA4\xE5");
    // Windows' quotes are Windows-1254's too, where değeri is; Windows-1252 reads deðeri, as
    // text: listed, named.
    skipped("Windows-1254 with Windows quotes, Turkish find text",
            "\x93%s\x94 de\xF0"
            "eri eri\xFEilebilir\r\n",
            u"değeri"_s, u"şu"_s, Problem::UncertainEncoding, anyGuess);
    // A Finnish line with Windows' quotes, which code page 850 reads as ö: ö is not there in
    // Windows-1252, which reads the line as text.
    skipped("Windows-1252 quotes another code page reads as ö",
            "luvaton tilap\xE4inen \x94g0\x94\r\n", u"ö"_s, "x", Problem::UncertainEncoding,
            anyGuess);
    // ISO-8859-3, the detector's answer for a few Ü, places ş apart from Windows-1254 and
    // ISO-8859-9.
    skipped("Turkish Ü, ş to write",
            "\xDC"
            "ber \xDC"
            "ber \xDC"
            "ber \xDC"
            "ber\r\n",
            "ber", u"ş"_s, Problem::ReadersDisagree, anyGuess);

    // A file with four-byte characters: where the system cannot read them exactly, it is left
    // as it is with the reason, whatever the find text, and never written in GBK.
    const QByteArray gb = fixture("zh-gb18030.txt");
    const bool gbReadable = systemReadsGb18030();
    const auto gbRow = [&](const char *row, const QString &find, const QString &replacement,
                           const QByteArray &piece, const QByteArray &newPiece) {
        if (!gbReadable)
            skipped((QByteArray(row) + " (no GB18030 converter: left alone)").constData(), gb, find,
                    replacement, Problem::UnknownEncoding);
        else if (piece.isEmpty())
            unchanged(row, gb, find, replacement);
        else
            changed(row, gb, find, replacement, piece, newPiece);
    };
    gbRow("GB18030, ASCII find text", "ABC", "XYZ", "abc", "XYZ");
    gbRow("GB18030, Chinese find text", u"替换"_s, u"更换"_s, "\xCC\xE6\xBB\xBB",
          "\xB8\xFC\xBB\xBB");
    gbRow("GB18030, four-byte character", u"\U00020000"_s, u"一"_s, "\x95\x32\x82\x36", "\xD2\xBB");
    // The 9s are the second and fourth bytes of 㐀.
    gbRow("GB18030, digit inside a character", "9", "nine", {}, {});

    // Big5, Shift-JIS and EUC-KR text decodes as GB18030 too, as other characters; the detector
    // names it, and that goes first: its own script is found and written, and a second byte that
    // is an ASCII letter stays part of its character.
    const QByteArray big5 = fixture("zh-big5.txt");
    changed("Big5, letter that is also a second byte", big5, "o", "0", " Good food", " G00d f00d");
    changed("Big5, Chinese find text", big5, u"文字"_s, u"文本"_s, "\xA4\xE5\xA6r",
            "\xA4\xE5\xA5\xBB");
    changed("Big5, Chinese replacement", big5, "GOOD", u"好"_s, " Good", " \xA6n");
    skipped("Big5, replacement it cannot hold", big5, "good", u"们"_s, Problem::Unencodable,
            "BIG5");
    // 這是 (B3 6F AC 4F: second bytes o and O), which the detector takes for IBM852, a one-byte
    // encoding, unsure (B3 is a box-drawing line there): the o after B3 may be a second byte.
    skipped("Big5 short, letter that may be a second byte", "\xB3o\xACO foo\r\n", "o", "0",
            Problem::UncertainEncoding, anyGuess);

    const QByteArray shiftJis = fixture("ja-shiftjis.txt");
    changed("Shift-JIS, letter that is also a second byte", shiftJis, "t", "T", " Text", " TexT");
    changed("Shift-JIS, Japanese find text", shiftJis, u"文字"_s, u"漢字"_s, "\x95\xB6\x8E\x9A",
            "\x8A\xBF\x8E\x9A");
    // Read as GB18030, a one-byte (half-width) kana would put the reading out of step: the second
    // byte of the character after it would stand alone, as an "A".
    changed("Shift-JIS, half-width kana before a letter byte", fixture("ja-halfwidth.txt"), "a",
            "4", " data", " d4t4");

    // What the variants of an encoding write alike goes in; what they write each their own way
    // does not: é is JIS X 0212 in EUC-JP, another character in EUC-JIS-2004.
    const QByteArray eucJp = fixture("ja-eucjp.txt");
    changed("EUC-JP, replacement its variants share", eucJp, "CAFE", u"喫茶"_s, "Cafe",
            "\xB5\xCA\xC3\xE3");
    skipped("EUC-JP, replacement its variants write apart", eucJp, "CAFE", u"Café"_s,
            Problem::ReadersDisagree, "EUC-JP");
    // (Windows' code page 20932 has no NEC row: there ① cannot be written at all.)
    skipped("EUC-JP, replacement in NEC's row", eucJp, "CAFE", u"①"_s,
            TextCodec(QByteArray("EUC-JP")).canHold(u"①"_s.toUtf8()) ? Problem::ReadersDisagree
                                                                     : Problem::Unencodable,
            "EUC-JP");

    const QByteArray korean = fixture("ko-euckr.txt");
    changed("EUC-KR, ASCII find text", korean, "KOREA", u"한국"_s, "Korea", "\xC7\xD1\xB1\xB9");
    changed("EUC-KR, Korean find text", korean, u"폴더"_s, u"디렉터리"_s, "\xC6\xFA\xB4\xF5",
            "\xB5\xF0\xB7\xBA\xC5\xCD\xB8\xAE");

    // Johab, which the detector does not name: read where its bytes show it (Hangul throughout,
    // no EUC-KR or code page 949), on systems with a Johab converter. The a of 하 (D0 61) and
    // the other second bytes that are ASCII letters stay parts of their syllables.
    const QByteArray johab = fixture("ko-johab.txt");
    if (LegacyConverter::create("JOHAB")) {
        changed("Johab, letter that is also a second byte", johab, "a", "@", " Korea", " Kore@");
        changed("Johab, Korean find text", johab, u"폴더"_s, u"디렉터리"_s, "\xCD\xA9\x94\xE1",
                "\x97\xA1\x9D"
                "B\xC8\xE1\x9F\xA1");
    }

    // One-byte answers the text shows wrong or right. Lithuanian in Windows-1257, named
    // ISO-8859-13, where its quotes are controls: read in Windows-1257, which reads it as a
    // language. Afrikaans in Windows-1252, named MAC-CENTRALEUROPE, where ê is a capital after
    // a small letter (and in Windows-1255, one of the code pages named Mac, a Hebrew letter in a
    // Latin word): read in Windows-1252; é is E9 in every code page that reads it as a language.
    changed("Windows-1257 named ISO-8859-13, Latin replacement", fixture("lt-cp1257.txt"), "rodo",
            u"rodé"_s, "rodo", "rod\xE9");
    const QByteArray afrikaansWords = fixture("af-cp1252-words.txt");
    changed("Windows-1252 named Mac, Latin replacement", afrikaansWords, "teks", u"téks"_s, "teks",
            "t\xE9ks");
    skipped("Windows-1252 named Mac, Š", afrikaansWords, "teks", u"Šteks"_s,
            Problem::ReadersDisagree, anyGuess);
    // Czech in code page 852, which the detector names: Windows-1250 and ISO-8859-2, which it
    // may also mean, read použitou as pou§itou and odděluje as oddŘluje, no language. é goes
    // in as 852's.
    changed("IBM852, Latin replacement", fixture("cs-ibm852.txt"), "implementaci",
            u"implémentaci"_s, "implementaci", "impl\x82mentaci");
    // German in Mac Roman, which the detector names IBM852 (read as a language there too): Mac
    // Roman, which the detector's neighbours do not include, reads it as one as well, and é is
    // 82 in one, 8E in the other.
    skipped("Mac Roman named IBM852, Latin replacement", fixture("de-macintosh.txt"),
            "Filtervariable", u"Filtervariablé"_s, Problem::ReadersDisagree, anyGuess);
    // Arabic in Windows-1256: its vowel signs are marks on letters, no signs between them.
    changed("Windows-1256 with vowel signs, Arabic find text", fixture("ar-cp1256.txt"), u"النص"_s,
            u"الملف"_s, "\xC7\xE1\xE4\xD5", "\xC7\xE1\xE3\xE1\xDD");
    // A German line whose one accent (ü) every Latin code page of Windows and ISO reads alike:
    // whichever it is in, é is E9 in all of them.
    const QByteArray germanLine = "Die Liste der Dateien f\xFCr den Benutzer\r\n";
    changed("one accent alike in every Latin code page, Latin replacement", germanLine, "LISTE",
            u"Listé"_s, "Liste", "List\xE9");
    skipped("one accent alike in every Latin code page, ñ", germanLine, "LISTE", u"Liñe"_s,
            Problem::ReadersDisagree, anyGuess);
    // Big5's ：無法搜尋 after %s, which the detector names Windows-1252, shown wrong there: other
    // code pages read it as accented letters, each next to a lone ASCII letter (G, L, k, j, M),
    // no Latin words. Not read as any of them for sure.
    skipped("Big5 short named Windows-1252, Latin replacement", "%s\xA1G\xB5L\xAAk\xB7j\xB4M\r\n",
            "S", u"Š"_s, Problem::UncertainEncoding, anyGuess);

    // Short files: a German line whose accented letters pair as a GB2312 character is no proof
    // of Chinese. Read as GB18030 or as Latin-1, a file this short is sure of neither: ASCII
    // texts go in after ASCII, nothing else does.
    const QByteArray germanShort = fixture("de-short-latin1.txt");
    changed("short Latin-1, ASCII texts", germanShort, "DATEI", "Liste", "Datei", "Liste");
    skipped("short Latin-1, Latin replacement", germanShort, "Datei", u"Übersicht"_s,
            Problem::UncertainEncoding, anyGuess);
    changed("short Latin-1, Latin find text its readings share", germanShort, u"größe"_s, "Size",
            "Gr\xF6\xDF"
            "e",
            "Size");

    // An accent before a blank fits no multi-byte encoding whose second bytes can be ASCII (no
    // second byte is a blank): there every ASCII byte is ASCII, after an accent too, however
    // unsure the one-byte guess.
    const QByteArray cafe = "Caf\xE9 au lait, s'il vous pla\xEEt.\r\n";
    changed("short Latin-1 no multi-byte encoding reads, ASCII after an accent", cafe, "T", "x",
            "t", "x");
    // Unsure (° is no letter), but still no multi-byte encoding reads it: the j right after é
    // is a j in every reading.
    changed("short Latin-1 no multi-byte encoding reads, ASCII right after an accent",
            "Caf\xE9 au lait \xB0 d\xE9j\xE0 vu\r\n", "J", "y", "d\xE9j", "d\xE9y");
    // Two Latin words are too few to tell Latin-1 from Windows-1250 or 1257 (or 1256, which has
    // French letters), but every code page that reads them as words writes é as E9; the Mac and
    // DOS ones read them as CafÈ, CafÚ.
    changed("short Latin words every reader of which writes é alike", cafe, "T", u"é"_s,
            "lait, s'il vous pla\xEEt.", "lai\xE9, s'il vous pla\xEE\xE9.");
    // "Aasáx" alone reads as a word in code page 850 too (Aasßx), which writes é as 82; with
    // "Abipón" (Abip¾n there) it does not.
    skipped("short Latin line code page 850 reads as well, é", "Aas\xE1x\r\n", "x", u"é"_s,
            Problem::ReadersDisagree, anyGuess);
    changed("short Latin line only ISO and Windows code pages read, é", "Aas\xE1x\r\nAbip\xF3n\r\n",
            "x", u"é"_s, "Aas\xE1x", "Aas\xE1\xE9");

    // Readings that are no text rule a code page out as a reader of the file. Russian of code
    // page 866 reads as signs between letters in Windows-1251 (Ґ¬®) and KOI8-R (box drawing);
    // Ukrainian of Windows-1251 reads as Mac Cyrillic with і and я as signs inside words.
    changed("Russian code page 866, Cyrillic replacement",
            "\xE4\xE3\xAD\xAA\xE6\xA8\xA8 \xA2 \xAF\xE0\xA5\xA4\xA8\xAA\xA0\xE2\xA5 \xA8\xAD\xA4"
            "\xA5\xAA\xE1\xA0 \xA4\xAE\xAB\xA6\xAD\xEB \xA1\xEB\xE2\xEC \xAF\xAE\xAC\xA5\xE7\xA5"
            "\xAD\xEB \xAA\xA0\xAA IMMUTABLE\r\n",
            "immutable", u"неизменяемые"_s, "IMMUTABLE",
            "\xAD\xA5\xA8\xA7\xAC\xA5\xAD\xEF\xA5\xAC\xEB\xA5");
    changed("Ukrainian Windows-1251, Cyrillic find text in capitals",
            "\xEF\xF1\xE5\xE2\xE4\xEE\xB3\xED\xF1\xF2\xF0\xF3\xEA\xF6\xB3\xFF\rlmi \xED\xE5 \xEF"
            "\xEE\xE2\xE8\xED\xED\xE0 \xE2\xE8\xEA\xEE\xF0\xE8\xF1\xF2\xEE\xE2\xF3\xE2\xE0\xF2\xE8"
            " \xEC\xB3\xF2\xEA\xF3 \xF3 \xEF\xEE\xEB\xB3 imm\r\n",
            u"НЕ"_s, u"ви"_s, " \xED\xE5 ", " \xE2\xE8 ");
    // A Latin code page that reads a line's accents as letters no one language has together is
    // no reader of it (Lithuanian ž, ų, ę as þ, ø, æ in Windows-1252 and ţ, ř, ć in
    // Windows-1250; Polish ż and ć as ż and æ in ISO-8859-16; Croatian ž, ć, č as ž, æ, è in
    // Windows-1252); nor is one of another script whose own letters the file does not hold
    // (German ü in Arabic Windows-1256).
    changed("Lithuanian Windows-1257, Lithuanian replacement",
            "Klaida paleid\xFEiant komand\xF8 eilut\xE6 \x84%s\x93:\r\n", "klaida", u"Klaidų"_s,
            "Klaida", "Klaid\xF8");
    changed("Polish Windows-1250, Polish replacement",
            "nie\rmo\xBFna ustali\xE6 rozmiaru %s\r\nnie mo\xBFna wykona\xE6 lseek na %s\r\n",
            "lseek", u"ę"_s, "lseek", "\xEA");
    changed("Croatian Windows-1250, Croatian replacement",
            "upozorenje: opcija -F mo\x9E"
            "da ne\xE6"
            "e raditi prema o\xE8"
            "ekivanju\r\n",
            "prema", u"čak"_s, "prema",
            "\xE8"
            "ak");
    changed("German Windows-1252, German replacement",
            "Index-Objekte in Erreichbarkeitspr\xFC"
            "fung einbeziehen\r\nReflogs in Erreichbarkeitspr\xFC"
            "fung einbeziehen (Standard)\r\n",
            "standard", u"Vorgänger"_s, "Standard", "Vorg\xE4nger");
    // One word whose ë the detector's Mac code page reads as a capital: the Latin code pages
    // that read it as a word decide, and all of them write é as E9.
    changed("one Afrikaans word in Latin-1, é", "Ori\xEBntering\r\n", "TERING", u"téring"_s,
            "tering", "t\xE9ring");
    // Quotation marks at a word's edge are signs of Latin text, as letters are: Croatian in Mac
    // Central European („ and “ as E3 and D2).
    changed("Croatian Mac Central European with quotation marks, Croatian replacement",
            "%s: nema zavr\xE4nog grani\x8Bnika \xE3%c\xD2\r\n", "NEMA", u"čak"_s, "nema",
            "\x8B"
            "ak");
    // A line of two accents, ć and Č, in Mac Central European: Windows-1257 reads them as the
    // signs ¨ and ‰ (mogu¨, RIJE‰), an accent standing after a letter; Mac Roman as ç and â, a
    // small letter ending a word in capitals (RIJEâ). Neither is a reader, and č is 8B.
    changed(
        "Croatian Mac Central European, a word in capitals, Croatian replacement",
        "mogu\x8D je samo jedan od -a, -n, -r ili -w\r\ncase RIJE\x89 in [UZORAK [| UZORAK]...) "
        "NAREDBE;;]... esac\r\n",
        "SAMO", u"čak"_s, "samo",
        "\x8B"
        "ak");
    // Italian's è standing alone as a word is a letter alone in every code page (č, Ë, Þ):
    // nothing tells which one writes è as E8.
    skipped("Italian word of one letter in Latin-1, è",
            "Il tuo branch \xE8 avanti rispetto a '%s' di %d commit.\r\n", "e", u"è"_s,
            Problem::UncertainEncoding, anyGuess);

    // Bytes that read as a few accented letters standing alone, or as accented letters with
    // hardly a plain one beside them, show no Latin code page: « » and no-break spaces of code
    // page 850 read as ®ÿ…ÿ¯; a Big5 line read as ¤£¹ïºÙªº.
    const QByteArray frenchGuillemets =
        "ne peut honorer le suffixe de largeur -- \xAE\xFF%s\xFF\xAF\n"
        "ne peut outrepasser le type de section zerofill pour \xAE\xFF%s,%s\xFF\xAF\n";
    skipped("code page 850 guillemets, Latin replacement", frenchGuillemets, "e", u"é"_s,
            Problem::UncertainEncoding, anyGuess);
    const QByteArray big5Line = "\xA4\xA3\xB9\xEF\xBA\xD9\xAA\xBA [\xA1\x42[^\xA1\x42"
                                "[:\xA1\x42[. \xA9\xCE [=\r\n";
    changed("short Big5 line, Chinese find text Big5 alone reads", big5Line, u"的"_s, u"之"_s,
            "\xAA\xBA", "\xA4\xA7");

    // A Croatian catalogue the detector names Big5, read cleanly as ten lines of Big5 characters,
    // nearly every one between ASCII letters (đa, či): no Chinese text looks like that. Not sure
    // of Big5, an ASCII find text right after an accent (a possible second byte) is left alone.
    skipped("Croatian named Big5, find text after an accent", fixture("hr-iso885916-big5.txt"), "A",
            "@", Problem::UncertainEncoding, anyGuess);
    // The one byte beyond ASCII is Windows-1252's … or code page 852's ů, both text: é, which
    // they write apart, does not go in.
    skipped("Afrikaans line ending in an ellipsis, é", "Voer bedieneradres in\x85\r\n", "E", u"é"_s,
            Problem::ReadersDisagree, anyGuess);

    // Siblings: where the code pages the file could be in write a character each their own way,
    // it goes in only where the file shows which one it is; what they all write alike goes in.
    const QByteArray estonian = fixture("et-iso885915.txt");
    skipped("ISO-8859-15 named Windows-1252, Š", estonian, "Lucas", u"Šaša"_s,
            Problem::ReadersDisagree, anyGuess);
    // Windows-1252 reads ¨okolaadi, as text, where ISO-8859-15 and 16 read šokolaadi.
    skipped("ISO-8859-15 named Windows-1252, Š to find", estonian, u"šokolaadi"_s, "kakao",
            Problem::UncertainEncoding, anyGuess);
    changed("ISO-8859-15 named Windows-1252, shared letters", estonian, "Lucas", u"Lõo"_s, "Lucas",
            "L\xF5o");
    const QByteArray greek = fixture("el-cp1253.txt");
    skipped("Windows-1253, Ά", greek, u"Η"_s, u"Ά"_s, Problem::ReadersDisagree, anyGuess);
    skipped("Windows-1253, €", greek, u"ψωμί"_s, u"€"_s, Problem::ReadersDisagree, anyGuess);
    changed("Windows-1253, shared letters", greek, u"ψωμί"_s, u"γάλα"_s, "\xF8\xF9\xEC\xDF",
            "\xE3\xDC\xEB\xE1");

    // GBK: a file without GB18030's four-byte forms may be code page 936, which has none of them
    // and € at 80. Where the system has no GB18030 converter, code page 936 reads it.
    const QByteArray gbk = fixture("zh-gbk.txt");
    const QString chinese = QString::fromLatin1(preferredLegacyEncoding());
    if (systemReadsGb18030())
        skipped("GBK, four-byte replacement", gbk, "(c)", u"©"_s, Problem::ReadersDisagree,
                chinese);
    else
        skipped("GBK, replacement it cannot hold", gbk, "(c)", u"©"_s, Problem::Unencodable,
                chinese);
    skipped("GBK, €", gbk, "(c)", u"€"_s, Problem::ReadersDisagree, chinese);
    changed("GBK, two-byte replacement", gbk, u"某某"_s, u"张三"_s, "\xC4\xB3\xC4\xB3",
            "\xD5\xC5\xC8\xFD");
    // Chinese prose quoting traditional characters (a fifth of it outside GB2312), which the
    // detector names GB18030: sure, whatever its share of traditional characters.
    const QByteArray gbkTraditional = fixture("zh-gbk-traditional.txt");
    changed("GBK with traditional characters, Chinese find text", gbkTraditional, u"简体"_s,
            u"簡體"_s, "\xBC\xF2\xCC\xE5", "\xBA\x86\xF3\x77");
    changed("GBK with traditional characters, Latin replacement", gbkTraditional, u"文本"_s,
            u"texte"_s, "\xCE\xC4\xB1\xBE", "texte");

    // Japanese variants: NEC's row 13 and the cells JIS's and Microsoft's tables read apart.
    const QByteArray shiftJisTilde = fixture("ja-shiftjis-tilde.txt");
    // (The system's table writes ～ where JIS's writes 〜, which it cannot write at all.)
    skipped("Shift_JIS, wave dash", shiftJisTilde, u"一"_s, u"〜"_s, Problem::Unencodable,
            "SHIFT_JIS");
    skipped("Shift_JIS, full-width tilde", shiftJisTilde, u"一"_s, u"～"_s,
            Problem::ReadersDisagree, "SHIFT_JIS");
    skipped("Shift_JIS, full-width minus", shiftJisTilde, u"一"_s, u"－"_s,
            Problem::ReadersDisagree, "SHIFT_JIS");
    changed("Shift_JIS, shared kanji", shiftJisTilde, u"十"_s, u"百"_s, "\x8F\\", "\x95\x53");
    if (LegacyConverter::create("ISO-2022-JP"))
        skipped("ISO-2022-JP, replacement in NEC's row", jis, "data", u"①"_s,
                Problem::ReadersDisagree, "ISO-2022-JP");

    // ISO-8859-16, which Qt's converters lack: the C library's on Linux. Its siblings
    // ISO-8859-2 and Windows-1250 read ș and ț as ş and ţ.
    const QByteArray romanian = fixture("ro-iso885916.txt");
    if (systemHasIconv) {
        changed("ISO-8859-16, ASCII texts", romanian, "PROGRAM", "utilitar", "program", "utilitar");
        changed("ISO-8859-16, shared letters", romanian, "textul", u"întregul"_s, "textul",
                "\xEEntregul");
        skipped("ISO-8859-16, ț", romanian, "program", u"aplicație"_s, Problem::ReadersDisagree,
                "ISO-8859-16");
    } else {
        skipped("ISO-8859-16 (no converter)", romanian, "program", "utilitar", Problem::NoConverter,
                "ISO-8859-16");
    }

    // UTF-8 with a stray byte of something else (before a letter, so that GB18030 would take
    // both): any one reading would misread part of it.
    const QByteArray mixed = "d\xC3\xA9j\xC3\xA0 vu \x81"
                             "a caf\xC3\xA9\r\n";
    skipped("mixed UTF-8, ASCII find text", mixed, "VU", "x", Problem::MixedUtf8);
    skipped("mixed UTF-8, accented find text", mixed, u"café"_s, u"thé"_s, Problem::MixedUtf8);

    const QByteArray loneLE = bytes("\xFF\xFE"
                                    "a\0b\0\x2D\x4E\x00\xD8"
                                    "c\0\r\0\n\0");
    const QByteArray loneBE = bytes("\xFE\xFF"
                                    "\0a\0b\x4E\x2D\xD8\x00\0c\0\r\0\n");
    skipped("UTF-16 LE, lone high surrogate, ASCII find text", loneLE, "AB", "x",
            Problem::BadUtf16);
    skipped("UTF-16 LE, lone high surrogate, Chinese find text", loneLE, u"中"_s, "x",
            Problem::BadUtf16);
    skipped("UTF-16 BE, lone high surrogate, ASCII find text", loneBE, "AB", "x",
            Problem::BadUtf16);
    skipped("UTF-16 BE, lone high surrogate, Chinese find text", loneBE, u"中"_s, "x",
            Problem::BadUtf16);
    skipped("UTF-16 LE, lone low surrogate",
            bytes("\xFF\xFE"
                  "a\0\x00\xDC"
                  "b\0"),
            "a", "x", Problem::BadUtf16);
    skipped("UTF-16 LE, high surrogate last",
            bytes("\xFF\xFE"
                  "a\0b\0\x3D\xD8"),
            "a", "x", Problem::BadUtf16);
    skipped("UTF-16 BE, pair the wrong way round",
            bytes("\xFE\xFF"
                  "\0a\xDE\x00\xD8\x3D"),
            "a", "x", Problem::BadUtf16);
    changed("UTF-16 LE, pair kept",
            bytes("\xFF\xFE\x3D\xD8\x00\xDE"
                  "a\0b\0c\0\r\0\n\0"),
            "ABC", u"中"_s, bytes("a\0b\0c\0"), "\x2D\x4E");

    // UTF-16 without its mark: NULs in every other byte, but text. A binary with NULs stays one.
    skipped("UTF-16 LE without a mark", bytes("a\0b\0c\0 \0-N\r\0\n\0"), "abc", "x",
            Problem::Utf16WithoutMark);
    skipped("UTF-16 BE without a mark", bytes("\0a\0b\0c\0 N-\0\r\0\n"), "abc", "x",
            Problem::Utf16WithoutMark);
    skipped("binary with NULs on one side", bytes("abc\0\x01\0\x02\0\x7F\0a\0"), "abc", "x",
            Problem::Binary);
    skipped("binary with NUL units", bytes("abc\0\0\0x\0y\0"), "abc", "x", Problem::Binary);

    // A binary that happens to start with a UTF-16 mark (and holds the find text as UTF-16).
    const QByteArray binary = bytes("\xFF\xFE"
                                    "a\0b\0c\0\0\0\x01\x02\x2D\x4E\x10\x00\xFF\x7F");
    skipped("binary starting with FF FE, ASCII find text", binary, "abc", "x", Problem::Binary);
    skipped("binary starting with FF FE, Chinese find text", binary, u"中"_s, "x", Problem::Binary);
}

void ReplaceEncodingsTest::rewriteEncoded()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(FileOutcome::Kind, kind);
    QFETCH(Problem, problem);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, newPiece);
    QVERIFY(!before.isEmpty());

    writeBytes(path("t.txt"), before);
    const quint64 oldInode = inode(path("t.txt"));
    const FileOutcome outcome = runOne(m_dir->path(), QStringLiteral("t.txt"), find, replacement);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.problem, problem);
    if (encoding == anyGuess)
        QVERIFY2(!outcome.encoding.isEmpty(), "the guess is not named");
    else
        QCOMPARE(outcome.encoding, encoding);
    if (kind != FileOutcome::Changed) {
        QCOMPARE(readBytes(path("t.txt")), before);
        QCOMPARE(inode(path("t.txt")), oldInode);
        QVERIFY(!QFileInfo::exists(path("bak/t.txt")));
        return;
    }
    QVERIFY2(before.contains(piece), "the row's piece is not in the file");
    QByteArray expected = before;
    expected.replace(piece, newPiece);
    const QByteArray after = readBytes(path("t.txt"));
    QVERIFY2(after == expected, firstDifference(after, expected).constData());
    QCOMPARE(readBytes(path("bak/t.txt")), before);
}

// Johab, which the detector never names (it is silent on it), is read only where the bytes show
// it: Hangul throughout, and no reading as code page 949. (Without a Johab converter, never.)
void ReplaceEncodingsTest::johabKnownByItsBytes_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<bool>("johab");
    const bool converter = LegacyConverter::create("JOHAB") != nullptr;
    QTest::newRow("Korean in Johab") << fixture("ko-johab.txt") << converter;
    QTest::newRow("Slovenian that decodes as Johab") << fixture("sl-cp1250.txt") << false;
    // 국어 일을 바꾸는 로그램입니다: syllables whose Johab bytes code page 949 reads as well (as
    // other syllables).
    QTest::newRow("Johab that code page 949 also reads")
        << QByteArray("\x8A\x82\xB4\xE1 \xB7\xA9\xB7i \xA4\x61\x8E\x81\x93\x65 "
                      "\x9D\xA1\x8B\x61\x9C\x91\xB7\xB3\x93\xA1\x94\x61\r\n")
        << false;
}

void ReplaceEncodingsTest::johabKnownByItsBytes()
{
    QFETCH(QByteArray, sample);
    QFETCH(bool, johab);
    charset::LegacyFacts facts;
    facts.preferred = preferredLegacyEncoding();
    facts.sample = sample;
    const std::optional<charset::Candidate> candidate = charset::judgeLegacy(facts);
    QCOMPARE(candidate && candidate->encoding == "JOHAB", johab);
}

QTEST_GUILESS_MAIN(ReplaceEncodingsTest)
#include "tst_replaceencodings.moc"
