#pragma once
// The rewrite of one file, from the find text to the new bytes: the case-blind pattern made from
// the find text, the new content made from the file's text block by block (every match
// replaced, every line ended with CR LF), and, only when that changes the content, the one writer
// that encodes it again and hands it to the new file beside the target, waiting for the commit
// that puts it in place. How the file's bytes are read as text is the text reader's business
// (textreader.h); memory stays flat whatever the size of a file or the length of a line.
#include "core/replace/filesystem.h"
#include "core/replace/outcome.h"
#include "core/replace/textreader.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zembrit
{

// Case-blind search over UTF-8 bytes: letters match when their simple case folds agree, one
// code point for one, as QString compares with Qt::CaseInsensitive. Working on the bytes lets a
// run scan files that hold no match without decoding them at all.
class CaseBlindPattern
{
public:
    CaseBlindPattern(const QString &findText, const QString &replacementText);

    // An empty find text matches nothing.
    bool isEmpty() const { return m_folded.empty(); }
    // A find text with CR or LF can match across lines, so a file cannot be taken line by line.
    bool holdsLineEnd() const { return m_holdsLineEnd; }
    const QByteArray &replacement() const { return m_replacement; }
    // Whether every match is ASCII: the find text is, and no character beyond ASCII folds like
    // one of its letters (as the Kelvin sign folds like k). Such a text matches the same bytes
    // in every encoding that keeps ASCII as it is, so the bytes of a file tell without decoding.
    bool matchesAsciiOnly() const { return m_asciiOnly; }
    // Whether the find text matches at `at` in bytes of any such encoding (matchesAsciiOnly()).
    bool matchesBytesAt(const char *at, const char *end) const;
    // The most bytes a match can take: every code point of it up to four bytes long.
    qsizetype maxMatchBytes() const { return qsizetype(m_folded.size()) * 4; }

    // The first match in [from, end) of valid UTF-8; end when there is none.
    // matchEnd receives the end of the match.
    const char *find(const char *from, const char *end, const char *&matchEnd) const;

private:
    const char *matchAt(const char *at, const char *end) const;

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
};

// Simple case fold of one code point.
char32_t foldCase(char32_t c);

// The new content of a text, made block by block: every case-blind match replaced, left to
// right, without overlap; each line end made CR LF (a lone CR stays part of its line), and a last
// line without one closed with CR LF. Memory stays within a block and one match, whatever the
// length of a line: a match is never cut, since the bytes where one could still begin are kept
// for the next block.
class TextStream
{
public:
    // Receives the new content in pieces, each whole UTF-8 characters; false stops the stream.
    using Sink = std::function<bool(const char *data, qsizetype size)>;

    // Without a sink, the stream only finds out whether the text changes, and stops reading at
    // the first change.
    TextStream(const CaseBlindPattern &pattern, Sink sink = {});

    // Feeds the next block of valid UTF-8; the last one with atEnd. Returns false once the sink
    // has refused a piece.
    bool feed(const char *data, qsizetype size, bool atEnd);

    // Whether some match read differs from its replacement, letter case included.
    bool changes() const { return m_changes; }
    // How many matches read so far differ from their replacement: the replacements that count.
    qint64 replacements() const { return m_replacements; }

private:
    bool process(const char *from, const char *end, bool atEnd);
    bool put(const char *data, qsizetype size);
    bool flush();

    const CaseBlindPattern &m_pattern;
    Sink m_sink;
    QByteArray m_carry;            // bytes kept from the last block
    std::unique_ptr<char[]> m_out; // new content not yet handed to the sink
    qsizetype m_outSize = 0;
    char m_lastByte = 0; // the text's own byte before the next one, never a replacement's
    bool m_sawAnything = false;
    bool m_changes = false;
    qint64 m_replacements = 0;
};

struct RewriteResult {
    FileOutcome outcome;
    // For a changed file: its new content, written, waiting for the commit.
    std::unique_ptr<Replacement> pending;
};

class Rewriter
{
public:
    using Working = TextReader::Working;

    Rewriter(const QString &findText, const QString &replacementText);
    ~Rewriter();

    // Whether no file can change: an empty find text, or one holding a line end, which never
    // matches as every line is taken on its own.
    bool matchesNothing() const;

    // Rewrites the opened source. backup (may be null) is the folder bak/<name> goes into.
    // stop (may be null) is looked at every block: a stop drops the new content.
    RewriteResult rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                          const Folder *backup, const bool *stop, const Working &working);

private:
    // Where an ASCII-only find text occurs in a file's bytes: anywhere, and right after a byte
    // beyond ASCII (there it might be the second byte of a two-byte character).
    struct ByteMatches {
        bool any = false;
        bool afterHighByte = false;
    };
    ByteMatches findInBytes();
    FileOutcome write(Replacement &out);

    CaseBlindPattern m_pattern;
    TextReader m_reader; // keeps its block buffer for the whole run
};

} // namespace zembrit
