#pragma once
// A file's new content made from its text, block by block: every match of the pattern
// replaced, every line ended with CR LF.
#include "core/search/pattern.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace zembrit
{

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
    // Puts plain text, each line end made CR LF.
    bool putText(const char *from, const char *end);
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

} // namespace zembrit
