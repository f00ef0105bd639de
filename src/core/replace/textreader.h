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

    // Receives the file's own bytes, block by block; false ends the reading early.
    using Bytes = std::function<bool(const char *data, qsizetype size, bool atEnd)>;

    // Finds how source is read, and reads its text meanwhile. A way given up after some of its
    // text went out starts again from the beginning: begin is called before each reading of the
    // text, and only the last one counts. A problem when no way reads the file. stop (may be
    // null) is looked at every block. Both are kept, with source, for readAgain().
    // worthDeciding (may be null) is asked before the legacy encodings are tried, when the file
    // is neither UTF-8, UTF-16 with its mark, an escape encoding nor binary: false leaves the
    // file unchanged undecided (the caller knows from its bytes that nothing can change).
    FileOutcome decide(SourceFile &source, const bool *stop, const Working &working,
                       const std::function<void()> &begin, const Text &text,
                       const std::function<bool()> &worthDeciding = {});

    // The file's bytes from its start, for a caller's look at them during decide().
    FileOutcome readBytes(const Bytes &bytes);

    // What decide() found: the byte-order mark the file starts with (kept when it is written
    // again), and the codec for anything but UTF-8 (null for UTF-8).
    const QByteArray &mark() const { return m_mark; }
    TextCodec *codec() const { return m_codec.get(); }
    // Whether the encoding found is certain. Only a guess can be unsure: a charset detector's
    // answer, or GB18030 that does not read as Chinese. Sure are: UTF-8, UTF-16 with its mark,
    // an escape encoding by its escapes, GB18030 that reads as Chinese (most two-byte characters
    // in the GB2312 area) however short, an East Asian detector answer that decodes cleanly
    // into at least 8 characters beyond ASCII none of them control or private-use ones, and a
    // one-byte detector answer whose text reads as a language: at least 4 letters beyond
    // ASCII, every character beyond ASCII a letter or common punctuation, and no capital
    // letter beyond ASCII right after a small letter (what a wrong code page makes of accents).
    bool sure() const { return m_sure; }

    // Reads the text once more, the way decide() found, for the second half of the file's
    // progress. Bytes that no longer decode were changed by someone else meanwhile.
    FileOutcome readAgain(const Text &text);

private:
    using Block = std::function<FileOutcome::Problem(const char *, qsizetype, bool)>;
    FileOutcome readPass(qsizetype skip, const Block &block);
    FileOutcome decideLegacy(const std::function<void()> &begin, const Text &text);
    enum class Kind { Known, EastAsian, OneByte, Unsure };
    FileOutcome readGuess(const QByteArray &name, Kind kind, const std::function<void()> &begin,
                          const Text &text);
    FileOutcome decode(const std::function<void()> &begin, const Text &text, Kind kind);

    SourceFile *m_source = nullptr;
    const bool *m_stop = nullptr;
    Working m_working;
    qsizetype m_heldSize = -1; // the whole file, in the block buffer
    // Progress is one figure over the file's work: the readings that decide take the first
    // half, the one that reads again the second.
    bool m_again = false;
    QByteArray m_mark;
    std::unique_ptr<TextCodec> m_codec;
    bool m_sure = true;
    QByteArray m_block; // the block buffer, kept for the whole run
};

} // namespace zembrit
