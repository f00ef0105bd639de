#pragma once
// What a run must know of a file's bytes before it may read them as UTF-8.
#include <QByteArray>
#include <QtGlobal>

namespace zembrit
{

// Tallies over a file read block by block.
struct ByteTally {
    bool hasNul = false;
    qint64 invalidBytes = 0;   // bytes that are not part of a valid UTF-8 sequence
    qint64 multibyteBytes = 0; // bytes of valid UTF-8 sequences of two bytes or more

    bool isUtf8() const { return !hasNul && invalidBytes == 0; }
    // Mostly valid UTF-8 with a few stray bytes of something else: reading it in any one
    // encoding would misread some of it.
    bool isMixed() const { return invalidBytes > 0 && multibyteBytes >= 4 * invalidBytes; }
};

// Adds [from, end) to the tally. A sequence cut off by end is left out and its length
// returned, so the caller can hand those bytes in again in front of the next block; with
// atEnd it counts as invalid instead.
qsizetype tallyBytes(const char *from, const char *end, bool atEnd, ByteTally &tally);

// GB18030 (GBK with its four-byte characters) checked by hand over a prefix of a file: whether
// it decodes, and its characters by kind, for whether it reads as Chinese (charsetpolicy.h).
struct GbTally {
    bool valid = true;
    qint64 twoByte = 0;
    qint64 inGb2312 = 0; // two-byte characters with both bytes A1-FE
    qint64 fourByte = 0; // a byte beyond ASCII, a digit, another, a digit
};
// Adds [from, end) to the tally; returns the length of a character cut off by end (atEnd: it
// makes the bytes invalid instead).
qsizetype tallyGb18030(const char *from, const char *end, bool atEnd, GbTally &tally);

// Whether bytes have the shape of a multi-byte encoding whose second bytes can be ASCII
// (Shift_JIS, Big5, code page 949, Johab; GBK is GbTally's): a lead byte followed by a byte of
// its range everywhere. Bytes that have none of these shapes hold one-byte characters only,
// and an ASCII byte in them is ASCII in every reading. Fed block by block.
class SecondByteShapes
{
public:
    void feed(const char *data, qsizetype size);
    // Whether some such encoding could still read the bytes (at the end: a lead byte last is
    // none of them).
    bool anyPossible(bool atEnd) const;

private:
    struct Shape {
        bool valid = true;
        int lead = -1; // a lead byte waiting for its second byte
    };
    Shape m_shapes[4]; // Shift_JIS, Big5, code page 949, Johab
};

// HZ's brackets in 7-bit text: GB2312 between ~{ and ~}, each byte less 80. What they hold, for
// whether it reads as Chinese (charsetpolicy.h).
struct HzTally {
    bool valid = true;         // every bracket closed on its line, holding pairs of 21-7E
    qint64 brackets = 0;       // closed ones
    qint64 letterBrackets = 0; // brackets holding ASCII letters alone (an ASCII word)
    qint64 pairs = 0;
    qint64 commonPairs = 0; // GB2312 punctuation (rows 1-3) and level-1 characters
};

// A 7-bit escape encoding named by its escape sequences in plain ASCII bytes: ESC $ designates
// a double-byte set in ISO-2022-JP/KR/CN; HZ's brackets are tallied. Fed block by block; a
// sequence cut by a block's end is still seen.
class EscapeScan
{
public:
    void feed(const char *data, qsizetype size);
    // The ISO-2022 encoding's name, or empty.
    QByteArray encoding() const;
    const HzTally &hz() const { return m_hz; }

private:
    void look(const char *p, qsizetype available);
    void feedHz(const char *data, qsizetype size);
    char m_tail[3] = {};
    int m_tailSize = 0;
    bool m_jp = false, m_kr = false, m_cn = false;
    // HZ, where the last block left it: inside a bracket, after a ~, after a pair's first byte.
    HzTally m_hz;
    bool m_inBracket = false;
    bool m_tilde = false;
    int m_lead = -1;
    bool m_bracketLetters = true;
};

// Whether bytes with NULs in them are UTF-16 text without its byte-order mark: no NUL unit,
// most NUL bytes on one side of their units (the high byte of Latin text), and, read in that
// order, nothing but text (no control character, paired surrogates).
bool looksLikeUtf16(const char *data, qsizetype size);

} // namespace zembrit
