#pragma once
// How a file's bytes are read as text, decided from the bytes alone, and the text handed out
// block by block as UTF-8: the same way for every encoding, so memory stays flat whatever the
// size of a file or the length of a line. What the text is used for is the caller's business.
#include "core/files/filesystem.h"
#include "core/report/outcome.h"
#include "core/report/progress.h"
#include "core/text/charsetpolicy.h"

#include <QByteArray>
#include <QList>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>

namespace zembrit
{

class TextCodec;

// What decide() found: a value, handed back to readText() for every later reading.
struct TextDecision {
    // The file's outcome where the decision already settles it: a problem when no way reads the
    // file (or it could not be read), unchanged when the watcher saw in its bytes that nothing
    // can change (not decided). Empty: the file reads the way the rest says.
    std::optional<FileOutcome> settled;
    // Why the decision settles the file, if it does.
    FileOutcome::Problem problem() const
    {
        return settled ? settled->problem : FileOutcome::Problem::None;
    }
    // The byte-order mark the file starts with, written again in front of its new content.
    QByteArray mark;
    // The codec of anything but UTF-8 (null for UTF-8).
    std::shared_ptr<TextCodec> codec;
    // Whether the encoding is certain: UTF-8, UTF-16 with its mark and the escape encodings are;
    // a legacy encoding is when its text shows it (charset::isSure).
    bool sure = true;
    // Whoever else may read the file: what is written must read the same for all of them.
    charset::Readers readers;
    // Whether an ASCII byte right after one beyond ASCII may be a character's second byte.
    bool secondBytesMayBeAscii = true;
    // The readings a find text beyond ASCII is asked of where the one chosen does not settle it:
    // a legacy file's, from the reading chosen (or none), the detector's answer and the system's
    // own (charset::readingsToAsk, made only when asked); ASCII that may be HZ, those given.
    bool legacy = false;
    QByteArray askedFirst, detected, preferred;
    QList<QByteArray> readingsToAsk;
    // The bytes beyond ASCII a legacy file holds (all set where that is not known of all of it),
    // and whether a sure reading without a match is asked too (a one-byte one: a few letters
    // show less than eight Chinese characters do).
    std::bitset<128> highBytes;
    bool askWithoutMatch = false;
};

// How a reading is steered: a stop flag looked at every block, and where its progress goes.
struct ReadControl {
    const bool *stop = nullptr; // may be null
    ProgressSink progress;      // may be empty; called every block of a file bigger than one
    QString name;               // the file's, for progress
};

// Receives text in blocks of whole UTF-8 characters, the last one with atEnd. A problem ends
// the reading, and the reading gives it back as its own outcome.
using TextSink = std::function<FileOutcome(const char *data, qsizetype size, bool atEnd)>;

// Whoever reads along while decide() reads.
class TextWatcher
{
public:
    virtual ~TextWatcher() = default;
    // A reading of the text starts from the beginning: what came before counts for nothing.
    virtual void restart() = 0;
    // The next block of the reading's text; a problem ends the decision with it.
    virtual FileOutcome take(const char *data, qsizetype size, bool atEnd) = 0;
    // The file's own bytes, block by block, before a legacy encoding is looked for (a file
    // that is neither UTF-8, UTF-16 with its mark, an escape encoding nor binary); false: enough
    // seen. Then worthDeciding: false leaves the file unchanged, undecided.
    virtual bool lookAtBytes(const char *data, qsizetype size, bool atEnd) = 0;
    virtual bool worthDeciding() = 0;
};

class TextReader
{
public:
    // Files are read in blocks of this size; a file that fits in one is read once per call.
    static constexpr qsizetype blockSize = 4 * 1024 * 1024;

    TextReader();
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // Finds how source is read, and hands its text to watcher meanwhile: a UTF-8 file is read
    // once, and a file in another encoding is decoded in full (which checks it reads cleanly).
    // A way given up after some of its text went out starts again from the beginning
    // (watcher.restart()): only the last reading counts.
    TextDecision decide(SourceFile &source, const ReadControl &control, TextWatcher &watcher);

    // Reads source's text once more, the way decision says. Bytes that no longer decode were
    // changed by someone else meanwhile.
    FileOutcome readText(SourceFile &source, const TextDecision &decision,
                         const ReadControl &control, const TextSink &text);

    // The digest of source's bytes as they are now, read through once more (empty where they
    // cannot be read): SourceFile::readingDigest.
    QByteArray digest(SourceFile &source);

private:
    QByteArray m_block; // the block buffer, kept for the whole run
};

} // namespace zembrit
