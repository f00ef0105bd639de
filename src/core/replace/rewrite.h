#pragma once
// The rewrite of one file of the current directory: read, replace without regard to case,
// and only when the content changed, back up and replace the file atomically.
#include "core/replace/atomicreplace.h"
#include "core/replace/casematch.h"
#include "core/replace/outcome.h"

#include <QByteArray>
#include <QString>

class QFile;

namespace zembrit {

// Holds what a run shares between its files: the compiled find text and the buffers, so that
// a run over thousands of files allocates nothing per file.
class Rewriter
{
public:
    Rewriter(const QString &findText, const QString &replacementText);

    // The backup folder directory/bak is made first when nothing of that name is there, for
    // every name. The file's content is its lines, each followed by CR LF; when replacing
    // changes that content, the file is copied into bak (if backUp) and replaced by it.
    // With a group, a changed file is left pending in it, replaced when the group commits;
    // without one, it is replaced before this returns.
    FileOutcome rewrite(const QString &directory, const QString &name, bool backUp,
                        CommitGroup *group = nullptr);

    // Files up to this size are read in one go; bigger ones are streamed in blocks of it,
    // cut at line ends, so memory stays flat whatever the file's size.
    static constexpr qsizetype blockSize = 4 * 1024 * 1024;

private:
    struct Target;
    enum class Read { Chunk, End, Error };
    struct Chunks {
        qsizetype have = 0;      // bytes in the buffer
        qsizetype handedOut = 0; // bytes of the buffer given out as the last chunk
        bool eof = false;
        bool done = false;
    };
    Read nextChunk(QFile &file, Chunks &state, const char *&from, const char *&end,
                   QString &error);
    FileOutcome rewriteWhole(QFile &file, const Target &target);
    FileOutcome openForWriting(PendingFile &out, const Target &target);
    FileOutcome finish(PendingFile &out, const Target &target);

    CaseBlindPattern m_pattern;
    QByteArray m_in;  // raw bytes read
    QByteArray m_out; // new content waiting to be written
    CommitGroup *m_group = nullptr; // of the current rewrite
};

// One file with no run around it.
FileOutcome rewriteFile(const QString &directory, const QString &name, const QString &findText,
                        const QString &replacementText, bool backUp);

// The new content of a text: every case-blind match replaced, left to right, no overlap.
// No line ends are touched.
QString replaceIgnoringCase(const QString &text, const QString &findText,
                            const QString &replacementText);

} // namespace zembrit
