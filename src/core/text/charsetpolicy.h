#pragma once
// How a file's bytes are read, decided from facts gathered while reading it: the verdicts, in
// the order the design gives, and every threshold with its reason. The reading itself is
// textreader.cpp's; the facts are gathered by bytecheck.h's tallies and the charset detector.
#include "core/report/outcome.h"
#include "core/text/bytecheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <bitset>
#include <optional>

namespace zembrit::charset
{

// A multi-byte reading (GB18030, Big5, Shift_JIS, ...) is sure only of a text that shows it:
// this many characters beyond ASCII. A line of German or Korean fits GB2312 pairs by chance
// ("Größe" is F6 DF, a Chinese character); eight of them in a row do not.
inline constexpr qint64 minMultiByteCharacters = 8;
// Chinese read as GB18030 that the detector does not confirm: nearly all of its two-byte
// characters are in the GB2312 area (both bytes A1-FE), where a European text that merely
// decodes (an accented letter taken with the letter after it) has few. Below this share it is
// not read as Chinese at all.
inline constexpr int gb2312SharePercent = 90;
// A one-byte reading is sure of a text that reads as a language: this many letters beyond
// ASCII inside words (a letter standing alone between signs, as ÿ in "ÿ%sÿ" of a French
// code page 850 line read as Windows-1252, shows nothing), none of them a capital right after a
// small letter (what a wrong code page makes of accents), none of another script than the
// letter before it (Latin accents read as Hebrew or Cyrillic letters), no sign between two
// letters, no control character.
inline constexpr qint64 minOneByteLetters = 4;
// A word in capitals does not go on in small letters: a small accented letter after this many
// Latin capitals (RIJEČ of Mac Central European read as Mac Roman's RIJEâ) is a capital that a
// wrong code page reads as a small one. Latin languages join an ending to an abbreviation with
// a hyphen or an apostrophe (PDF-ből, PDF'ü).
inline constexpr int minCapitalsBeforeSmall = 2;
// Johab, which the detector never names: read where the text shows it, this many Hangul
// syllables and nearly all of its characters beyond ASCII Hangul (European text that happens to
// decode as Johab reads as a few syllables among other characters), where EUC-KR and code page
// 949 do not read it at all.
inline constexpr qint64 minJohabSyllables = minMultiByteCharacters;
inline constexpr int johabHangulSharePercent = 95;
// HZ's brackets hold GB2312 in 7 bits; Chinese text there is nearly all punctuation (rows 1-3)
// and level-1 characters (rows 16-55), where ASCII words between ~{ and ~} are not (lower-case
// letters fall in level 2 or outside GB2312).
inline constexpr int hzCommonSharePercent = 90;
// How much of the decoded text is looked at for how sure a guess is: enough to tell, and a
// huge file is not looked at through.
inline constexpr qint64 lookBytes = 1024 * 1024;

// What decoded text looks like, for how sure a guessed encoding is. What a wrong one-byte guess
// makes of an accented letter inside a word is a capital after a small letter (ê read as Í) or
// a sign between two letters (é of code page 850 read as ‚); a wrong multi-byte guess reads
// private-use characters (the empty rows of one table in another's).
struct TextLook {
    // Letters are looked at for one-byte readings only; a multi-byte reading needs the counts
    // alone, taken from the UTF-8 bytes without decoding them (Chinese files are most files).
    bool withLetters = true;
    qint64 fed = 0;
    qint64 beyondAscii = 0;
    qint64 letters = 0;      // beyond ASCII
    qint64 loneLetters = 0;  // of those, the ones with no letter on either side
    qint64 latinLetters = 0; // of those, the Latin ones
    qint64 asciiInWords = 0; // ASCII letters right after an ASCII letter
    qint64 odd = 0;
    qint64 control = 0; // controls and private use: no text in any guess
    // Quotation marks and dashes beyond ASCII (“%s”, „^c“, « %s », –): signs of real text at a
    // word's edge, where East Asian text read as Latin letters makes other signs (•, ¤, ¿).
    qint64 quotes = 0;
    // Characters beyond ASCII right after an ASCII letter. East Asian text has them where a
    // word of it follows a Latin one ("USB接口"), seldom; a Latin text read as Big5 or GB18030
    // (an accented letter taken with the letter after it) is made of them: gre嚙a pri 嚙tanju.
    qint64 afterAsciiLetter = 0;
    bool lastLetter = false;
    bool lastLower = false;
    int capitalsInRow = 0; // Latin capitals just before, in the same word
    int lastScript = 0;    // QChar::Script of the last letter
    bool lastAscii = false;
    bool lastAsciiLetter = false;   // the last byte an ASCII letter (East Asian readings)
    bool signAfterLetter = false;   // the last character: a sign right after a letter
    bool lastMayStandAlone = false; // the last character: a letter beyond ASCII after no letter

    void feed(const char *data, qsizetype size);
    // Whether the text reads as a language (isSure's test of a one-byte reading).
    bool readsAsLanguage() const;
    // Whether it reads as Latin text: words mostly of ASCII letters, as in every language
    // written in Latin letters, where a multi-byte encoding's bytes read as accented letters
    // each with an ASCII letter or none beside it (Big5's 錯誤 is ¿ù»~, 方法 is ¤èªk).
    bool readsAsLatin() const { return readsAsLanguage() && asciiInWords > letters; }
    // The same of a text with too few letters to read as a language: its words are Latin ones,
    // and every character beyond ASCII is a letter in one or a quotation mark (East Asian text
    // read as Latin letters is signs among them: 時間 in GB18030 is •rég in Windows-1250).
    bool readsAsLatinWords() const
    {
        return asciiInWords > letters && letters + quotes == beyondAscii && letters > loneLetters &&
               !showsWrong();
    }
    // Whether it shows the reading wrong: what no real text of the encoding holds.
    bool showsWrong() const { return odd > 0 || control > 0; }
    // Whether most of its characters beyond ASCII stand inside Latin words (East Asian readings).
    bool insideLatinWords() const { return afterAsciiLetter * 2 >= beyondAscii; }
};

// Facts of the first reading, gathered in one pass over the file's bytes.
struct FirstReading {
    QByteArray mark;               // a UTF-8 or UTF-16 byte-order mark
    bool oddLength = false;        // an odd number of bytes (UTF-16 needs an even one)
    ByteTally utf8;                // UTF-8 sequences, stray bytes, NULs
    bool utf16WithoutMark = false; // NULs at every other byte of text (looksLikeUtf16)
    QByteArray escapes;            // an ISO-2022 encoding named by its escapes (7-bit text only)
    HzTally hz;                    // HZ's brackets and what they hold
};

// What the first reading says.
struct FirstVerdict {
    enum Way {
        Utf8,   // the bytes as they are
        Utf16,  // UTF-16 after its mark
        Escape, // an escape encoding by its escapes (encoding says which), sure
        Legacy, // none of these: a legacy encoding is looked for
        Skip,   // left alone: problem says why
    };
    Way way = Utf8;
    FileOutcome::Problem problem = FileOutcome::Problem::None;
    QByteArray encoding;
    // ASCII whose HZ brackets read as HZ, though not as Chinese (a word or two): ASCII for ASCII
    // texts, HZ where a find text beyond ASCII is found there, unsure for the rest.
    bool mayBeHz = false;
};
FirstVerdict judgeFirst(const FirstReading &facts);

// Facts of the look for a legacy encoding: the first bytes from the line with the first byte
// beyond ASCII.
struct LegacyFacts {
    GbTally gb;
    QByteArray detected;         // the charset detector's answer, or empty
    QByteArray preferred;        // what the system's users write (GB18030, or its code page)
    std::bitset<128> highBytes;  // which bytes 80-FF occur
    bool highBytesWhole = false; // whether highBytes saw the whole file (not its first MiB alone)
    // Whether a multi-byte encoding whose second bytes can be ASCII may read the file (its
    // bytes are valid GBK or have such an encoding's shape): then an ASCII letter right after a
    // byte beyond ASCII may be half of a character.
    bool secondBytesMayBeAscii = true;
    // What the detector saw: the code pages it may have taken for each other are tried on it
    // (a few KiB; never the whole file again).
    QByteArray sample;
};

// How the encoding to read a legacy file in was found, for how sure it is once read.
enum class Found {
    Chinese,        // GB18030 (or the system's Chinese code page), the detector agreeing
    ChineseByShare, // GB18030 by its share of GB2312 characters, the detector naming another
    EastAsian,      // a multi-byte encoding the detector names
    OneByte,        // a one-byte encoding the detector names
};

// The encoding to read a legacy file in, or none (UnknownEncoding). Johab, which the detector
// never names, where the text shows it. Where the sample shows the detector's one-byte answer
// wrong (a capital after a small letter, two scripts in a word, a control) and one of the code
// pages it is taken for reads it as a language, that one.
struct Candidate {
    QByteArray encoding;
    Found found;
    // A wider form of the same encoding, read where encoding does not read the file (a Shift_JIS
    // file with JIS X 0213's characters, Thai with Windows' additions); empty for none.
    QByteArray wider;
};
std::optional<Candidate> judgeLegacy(const LegacyFacts &facts);

// Whether a candidate, read cleanly, is sure: the text shows the encoding.
bool isSure(Found found, const TextLook &look);

// Every likely reader of a file: its encoding and the siblings or variants its bytes leave
// possible. A byte is written only where all of them read it the same.
struct Readers {
    QByteArray encoding;               // empty: UTF-8 or UTF-16, read alike by everyone
    QList<QByteArray> oneByteSiblings; // one-byte code pages that also read the file as text
    bool gbFourByte = false;           // GB18030 showing its four-byte forms: not GBK
    // Latin text too short to show its code page, whose readers are every one-byte code page
    // that reads it as text (Windows, ISO, Mac and DOS, Latin or not): which of them the file is
    // in need not be known where they all read a text's bytes alike.
    bool everyReaderKnown = false;

    // Whether every reader reads text written in encoding as text (characters the encoding
    // cannot hold are canHold's business: true). A text to find needs less: GBK's readers
    // cannot have written GB18030's four-byte forms, and where GBK's € is, GB18030 reads nothing.
    enum class Use { Find, Write };
    bool agree(const QString &text, Use use) const;
};
// Those of the siblings and the code pages a detector takes for each other that read every byte
// of the file as text. Where an encoding of any script reads the sample as a language: less
// those whose reading of it shows them wrong; for a Latin one, once one is ruled out (or the
// detector named another), every Latin code page whose reading does not. Where a Latin reading's
// letters are one language's: less the code pages that make them letters of no one language, or
// that are of another script and read none of its letters there.
Readers readersOf(const QByteArray &encoding, const LegacyFacts &facts);

// Whether a one-byte reading with too few letters to show its code page (no more than a word or
// two) is sure all the same, as far as its readers agree: Latin words, every code page that may
// be the file's among the readers, nothing that shows the reading wrong.
bool sureAmongReaders(const TextLook &look, const Readers &readers);

// The find text as evidence: people look for what is in their files. A find text beyond ASCII
// that a legacy file's chosen reading does not settle (unsure, or sure without a match in it) is
// asked of every reading its bytes allow; those that hold it decide. What is asked, first the
// reading chosen: the detector's answer and the code pages it is taken for, the siblings, the
// Chinese, Japanese, Korean and Chinese traditional encodings and every one-byte code page.
QList<QByteArray> readingsToAsk(const QByteArray &encoding, const QByteArray &detected,
                                const QByteArray &preferred, const QList<QByteArray> &siblings);
// Whether a reading may hold text at all, asked of its bytes before it is decoded: each character
// of text, in one of its letter cases, is written in the reading with bytes beyond ASCII that the
// file holds (highBytes: those of all of the file).
bool mayHold(const QByteArray &reading, const QString &text, const std::bitset<128> &highBytes);
// Whether a reading that holds the find text reads as text: nothing a real text of its encoding
// lacks (a capital after a small letter, two scripts in a word, controls; for the multi-byte
// ones, characters inside Latin words, as a Latin text read as Big5 makes them).
bool readsAsText(bool multiByte, const TextLook &look);
// Whether name is read with more than one byte a character (Chinese, Japanese, Korean).
bool isMultiByte(const QByteArray &name);

// Whether name (as the detector gives it) is Chinese simplified: GB18030 or its subsets.
bool isGbEncoding(const QByteArray &name);
// Whether name is a multi-byte encoding of Chinese, Japanese or Korean other than GB18030.
bool isOtherEastAsianEncoding(const QByteArray &name);

} // namespace zembrit::charset
