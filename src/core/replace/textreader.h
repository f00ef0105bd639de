#pragma once
// How a file's bytes are read as text, decided from the bytes alone, and the text handed out
// block by block as UTF-8: the same way for every encoding, so memory stays flat whatever the
// size of a file or the length of a line. What the text is used for is the caller's business.
#include "core/replace/filesystem.h"
#include "core/replace/outcome.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace zembrit
{

class TextCodec;

class TextReader
{
public:
    // Called by work done, every block of a file bigger than one: bytes done of the file's size.
    using Working = std::function<void(qint64 done, qint64 total)>;
    // Receives the text in blocks of whole UTF-8 characters, the last one with atEnd. False ends
    // the reading with Problem::WriteFailed.
    using Text = std::function<bool(const char *data, qsizetype size, bool atEnd)>;

    // Files are read in blocks of this size; a file that fits in one is read once.
    static constexpr qsizetype blockSize = 4 * 1024 * 1024;

    TextReader();
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // Finds how source is read, and reads its text meanwhile. A way given up after some of its
    // text went out starts again from the beginning: begin is called before each reading of the
    // text, and only the last one counts. A problem when no way reads the file. stop (may be
    // null) is looked at every block. Both are kept, with source, for readAgain().
    FileOutcome decide(SourceFile &source, const bool *stop, const Working &working,
                       const std::function<void()> &begin, const Text &text);

    // What decide() found: the byte-order mark the file starts with (kept when it is written
    // again), and the codec for anything but UTF-8 (null for UTF-8).
    const QByteArray &mark() const { return m_mark; }
    TextCodec *codec() const { return m_codec.get(); }

    // Reads the text once more, the way decide() found, for the second half of the file's
    // progress. Bytes that no longer decode were changed by someone else meanwhile.
    FileOutcome readAgain(const Text &text);

private:
    using Block = std::function<FileOutcome::Problem(const char *, qsizetype, bool)>;
    FileOutcome readPass(qsizetype skip, const Block &block);
    FileOutcome decideLegacy(const std::function<void()> &begin, const Text &text);
    FileOutcome decode(const std::function<void()> &begin, const Text &text);

    SourceFile *m_source = nullptr;
    const bool *m_stop = nullptr;
    Working m_working;
    qsizetype m_heldSize = -1; // the whole file, in the block buffer
    // Progress is one figure over the file's work: the readings that decide take the first
    // half, the one that reads again the second.
    bool m_again = false;
    QByteArray m_mark;
    std::unique_ptr<TextCodec> m_codec;
    QByteArray m_block; // the block buffer, kept for the whole run
};

} // namespace zembrit
