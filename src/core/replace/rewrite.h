#pragma once
// The rewrite of one file: its encoding found from its bytes, every case-blind match replaced,
// and, only when that changes the content, the new content written beside it, waiting for the
// commit that puts it in place. Every encoding goes the same way: blocks of bytes, decoded to
// UTF-8 where they are not UTF-8 already, through one text stream, encoded again, and written by
// one writer; memory stays flat whatever the size of a file or the length of a line.
#include "core/replace/casematch.h"
#include "core/replace/filesystem.h"
#include "core/replace/outcome.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace zembrit
{

class TextCodec;

struct RewriteResult {
    FileOutcome outcome;
    // For a changed file: its new content, written, waiting for the commit.
    std::unique_ptr<Replacement> pending;
};

class Rewriter
{
public:
    // Called by work done, every block of a file bigger than one: bytes done of the file's size.
    using Working = std::function<void(qint64 done, qint64 total)>;

    Rewriter(const QString &findText, const QString &replacementText);
    ~Rewriter();

    // Whether no file can change: an empty find text, or one holding a line end, which never
    // matches as every line is taken on its own.
    bool matchesNothing() const;

    // Rewrites the opened source. backup (may be null) is the folder bak/<name> goes into.
    // stop (may be null) is looked at every block: a stop drops the new content.
    RewriteResult rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                          const Folder *backup, const bool *stop, const Working &working);

    // Files are read in blocks of this size; a file that fits in one is read once.
    static constexpr qsizetype blockSize = 4 * 1024 * 1024;

private:
    enum class Form { Utf8, Utf16, Legacy };
    struct Pass;
    using BlockFunction = std::function<FileOutcome::Problem(const char *, qsizetype, bool)>;
    FileOutcome readPass(Pass &pass, qsizetype skip, const BlockFunction &block);
    FileOutcome findForm(Pass &pass, Form &form, QByteArray &mark,
                         std::unique_ptr<TextCodec> &codec, bool &changes);
    FileOutcome decodeAndScan(Pass &pass, qsizetype markLength, TextCodec &codec, bool &changes);
    FileOutcome write(Pass &pass, Replacement &out, Form form, const QByteArray &mark,
                      TextCodec *codec);

    CaseBlindPattern m_pattern;
    QByteArray m_block; // the block buffer, kept for the whole run
};

} // namespace zembrit
