#pragma once
// The rewrite of one file, top-down: how its bytes are text (textreader.h), a scan of that text
// for a change (textstream.h), and, only when it changes, the one writer that reads it again,
// replaces every match, encodes it as it was and hands it to the new file beside the target,
// waiting for the commit that puts it in place. Memory stays flat whatever the size of a file
// or the length of a line.
#include "core/files/filesystem.h"
#include "core/report/outcome.h"
#include "core/search/pattern.h"
#include "core/text/textreader.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zembrit
{

struct RewriteResult {
    FileOutcome outcome;
    // For a changed file: its new content, written, waiting for the commit.
    std::unique_ptr<Replacement> pending;
    // For a changed file: the digest of its new content (as written, or as it would be) and of
    // the content it was made from, its back-up's (ContentDigest::Kind::Fast), both taken along
    // the writing.
    QByteArray digest;
    QByteArray oldDigest;
};

// A file read ahead on another thread (lookahead.h) that would change: how it reads, for the
// run to take instead of reading it again where its bytes are still the ones read.
struct ReadAhead {
    TextDecision decision;
    bool afterHighByte = false; // an ASCII find text's match right after a byte beyond ASCII
    qint64 size = 0;
    QByteArray digest; // of the bytes read (SourceFile::readingDigest)
};

struct RewriteOptions {
    // Every reading and deciding of a rewrite, and the new content made only to be counted:
    // no new file, no back-up; a file that would change comes back changed with its count and
    // nothing pending.
    bool dryRun = false;
    // A changed file's new content keeps the old file's modification time.
    bool keepTimes = false;
};

class Rewriter
{
public:
    Rewriter(const QString &findText, const QString &replacementText,
             const RewriteOptions &options = {});
    ~Rewriter();

    // Whether no file can change: an empty find text, or one holding a line end, which never
    // matches as every line is taken on its own. Such a run opens no file.
    bool matchesNothing() const;

    // Rewrites the opened source (never asked when matchesNothing()). backup (may be null) is
    // the folder bak/<name> goes into. A stop drops the new content. ahead (may be null): the
    // file's reading done ahead, taken where the file's bytes are still those.
    RewriteResult rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                          const Folder *backup, const ReadControl &control,
                          const ReadAhead *ahead = nullptr);

    // The outcome of the source's first reading where that settles it (most files of a run:
    // nothing to change), for a look on another thread than the run's; nothing where the file
    // would change, which rewrite() then reads afresh, or, given ahead, takes from it.
    std::optional<FileOutcome> lookAt(SourceFile &source,
                                      std::unique_ptr<ReadAhead> *ahead = nullptr);

private:
    // rewrite() on a reading done ahead (may be null: read afresh). stale: ahead's bytes were
    // not the file's after all, and source is back for a reading afresh.
    RewriteResult rewriteAs(std::unique_ptr<SourceFile> &source, const QString &name,
                            const Folder *backup, const ReadControl &control,
                            const ReadAhead *ahead, bool &stale);
    // Whether source's bytes are still those ahead read, read through once more.
    bool stillAsAhead(SourceFile &source, const ReadAhead &ahead);
    std::optional<FileOutcome> settledByReading(const TextDecision &decision, bool changes) const;
    // settledByReading, or where the find text is evidence (charset::readingsToAsk), what the
    // readings that hold it say: nothing where they write the file alike, decision then being
    // theirs.
    std::optional<FileOutcome> settle(SourceFile &source, TextDecision &decision, bool changes,
                                      const ReadControl &control);
    std::optional<FileOutcome> askReadings(SourceFile &source, TextDecision &decision,
                                           const ReadControl &control);
    // Where the new content goes: the new file, or nowhere in a dry run.
    using Sink = std::function<FileOutcome(const char *data, qsizetype size)>;
    FileOutcome write(const TextDecision &decision, const ReadControl &control, SourceFile &source,
                      const Sink &sink);

    CaseBlindPattern m_pattern;
    RewriteOptions m_options;
    TextReader m_reader; // keeps its block buffer for the whole run
};

} // namespace zembrit
