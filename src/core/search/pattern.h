#pragma once
// The find text as a case-blind pattern over UTF-8 bytes, and the case fold it rests on.
#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace zembrit
{

// Case-blind search over UTF-8 bytes: letters match when their simple case folds agree, one
// code point for one, as QString compares with Qt::CaseInsensitive. Working on the bytes lets a
// run scan files that hold no match without decoding them at all.
class CaseBlindPattern
{
public:
    static constexpr qsizetype maxUtf8Bytes = 4; // of one code point
    CaseBlindPattern(const QString &findText, const QString &replacementText);

    // An empty find text matches nothing.
    bool isEmpty() const { return m_folded.empty(); }
    // A find text with CR or LF can match across lines, so a file cannot be taken line by line.
    bool holdsLineEnd() const { return m_holdsLineEnd; }
    const QString &findText() const { return m_findText; }
    const QByteArray &replacement() const { return m_replacement; }
    // Whether every match is ASCII: the find text is, and no character beyond ASCII folds like
    // one of its letters (as the Kelvin sign folds like k). Such a text matches the same bytes
    // in every encoding that keeps ASCII as it is, so the bytes of a file tell without decoding.
    bool matchesAsciiOnly() const { return m_asciiOnly; }
    // Whether the find text matches at `at` in bytes of any such encoding (matchesAsciiOnly()).
    bool matchesBytesAt(const char *at, const char *end) const;
    // The code points of the find text: the bytes of a match where matchesAsciiOnly().
    qsizetype length() const { return qsizetype(m_folded.size()); }
    // The most bytes a match can take: every code point of it up to four bytes long.
    qsizetype maxMatchBytes() const { return length() * maxUtf8Bytes; }

    // The first match in [from, end) of valid UTF-8; end when there is none.
    // matchEnd receives the end of the match.
    const char *find(const char *from, const char *end, const char *&matchEnd) const;

    // Up to four bytes the scan looks for at once (pattern.cpp); an ASCII letter's two cases as
    // one compare.
    struct ByteSet {
        std::array<unsigned char, 4> bytes{};
        bool letterCases = false;
    };

private:
    const char *matchAt(const char *at, const char *end) const;

    QString m_findText;
    std::vector<char32_t> m_folded; // the find text, folded, one entry per code point
    QByteArray m_replacement;       // UTF-8
    bool m_holdsLineEnd = false;
    bool m_asciiOnly = false;
    // First bytes of every code point that folds like the find text's first one.
    std::array<bool, 256> m_isLead{};
    std::array<unsigned char, 4> m_leads{};
    int m_leadCount = 0;
    // When every code point of the first fold is one byte long, the second one starts at the
    // next byte, and candidates are sifted on two bytes at once: far fewer false starts.
    bool m_siftSecond = false;
    std::array<bool, 256> m_isSecondLead{};
    std::array<unsigned char, 4> m_secondLeads{};
    int m_secondLeadCount = 0;
    // When every code point before the last is one byte long in every form, the last one too:
    // m_lastOffset bytes after the first.
    bool m_siftLast = false;
    qsizetype m_lastOffset = 0;
    std::array<unsigned char, 4> m_lastLeads{};
    int m_lastLeadCount = 0;
    // The scan's sets, made once: a find call per match made them again each time, a twentieth
    // of a run over files dense with matches.
    ByteSet m_leadSet;
    ByteSet m_siftSet;
    // Where every match is ASCII: the find text folded, a byte a code point, for a candidate
    // looked at by its bytes rather than decoded; eight bytes a word, with the bits a letter's
    // case may change (0x20) and the bytes the text takes in each word.
    QByteArray m_asciiFolded;
    std::vector<quint64> m_asciiWords;
    std::vector<quint64> m_asciiCaseBits;
    std::vector<quint64> m_asciiUsedBytes;
};

// Simple case fold of one code point.
char32_t foldCase(char32_t c);
// Letters with case are all in the first two planes; the others hold ideographs, tags and
// private use. Walking all of Unicode for the folds took a run 15 ms before its first file.
inline constexpr char32_t lastWithCase = 0x1FFFF;

} // namespace zembrit
