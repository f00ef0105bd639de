#pragma once
// The rewrite of one file, top-down: how its bytes are text (textreader.h), a scan of that text
// for a change (textstream.h), and, only when it changes, the one writer that reads it again,
// replaces every match, encodes it as it was and hands it to the new file beside the target,
// waiting for the commit that puts it in place. Memory stays flat whatever the size of a file
// or the length of a line.
#include "core/replace/filesystem.h"
#include "core/replace/outcome.h"
#include "core/replace/pattern.h"
#include "core/replace/textreader.h"

#include <QString>

#include <memory>

namespace zembrit
{

struct RewriteResult {
    FileOutcome outcome;
    // For a changed file: its new content, written, waiting for the commit.
    std::unique_ptr<Replacement> pending;
};

class Rewriter
{
public:
    Rewriter(const QString &findText, const QString &replacementText);
    ~Rewriter();

    // Whether no file can change: an empty find text, or one holding a line end, which never
    // matches as every line is taken on its own. Such a run opens no file.
    bool matchesNothing() const;

    // Rewrites the opened source (never asked when matchesNothing()). backup (may be null) is
    // the folder bak/<name> goes into. A stop drops the new content.
    RewriteResult rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                          const Folder *backup, const ReadControl &control);

private:
    FileOutcome write(const TextDecision &decision, const ReadControl &control, Replacement &out);

    CaseBlindPattern m_pattern;
    TextReader m_reader; // keeps its block buffer for the whole run
};

} // namespace zembrit
