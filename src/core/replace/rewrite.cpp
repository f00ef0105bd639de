#include "core/replace/rewrite.h"

#include "core/platform/fileops.h"
#include "core/replace/bytecheck.h"


#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace zembrit {

namespace {

constexpr char utf8Bom[] = "\xEF\xBB\xBF";

bool startsWith(const char *from, const char *end, const char *prefix, qsizetype length)
{
    return end - from >= length && std::memcmp(from, prefix, size_t(length)) == 0;
}

// Appends to a byte array whose allocation is kept between files; plain copies, no
// per-append bookkeeping of QByteArray.
class Sink
{
public:
    explicit Sink(QByteArray &out) : m_out(out), m_size(out.size()) { m_data = m_out.data(); }
    ~Sink() { m_out.resize(m_size); }
    void put(const char *p, qsizetype n)
    {
        if (m_size + n > m_out.size()) {
            m_out.resize(std::max(m_size + n, 2 * m_out.size() + 65536));
            m_data = m_out.data();
        }
        std::memcpy(m_data + m_size, p, size_t(n));
        m_size += n;
    }

private:
    QByteArray &m_out;
    qsizetype m_size;
    char *m_data;
};

// Appends the new content of [from, end): matches replaced, every line end made CR LF (a lone
// CR stays part of its line), and a last line without a line end closed with CR LF.
void appendNewContent(const CaseBlindPattern &pattern, const char *from, const char *end,
                      QByteArray &out)
{
    Sink sink(out);
    const QByteArray &replacement = pattern.replacement();
    const char *p = from;
    const char *matchEnd = nullptr;
    const char *match = pattern.find(p, end, matchEnd);
    const char *lf = nullptr; // next LF at or after p; end when there is none
    while (p < end) {
        if (lf < p) {
            lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf)
                lf = end;
        }
        if (match < lf) {
            sink.put(p, match - p);
            sink.put(replacement.constData(), replacement.size());
            p = matchEnd;
            match = pattern.find(p, end, matchEnd);
            continue;
        }
        if (lf == end) {
            sink.put(p, end - p);
            break;
        }
        // Look at the file's own byte before the LF, never at a replacement.
        if (lf > from && lf[-1] == '\r') {
            sink.put(p, lf + 1 - p);
        } else {
            sink.put(p, lf - p);
            sink.put("\r\n", 2);
        }
        p = lf + 1;
    }
    if (end > from && end[-1] != '\n')
        sink.put("\r\n", 2);
}

// Replaces every match of [from, end), touching nothing else.
void appendReplaced(const CaseBlindPattern &pattern, const char *from, const char *end,
                    QByteArray &out)
{
    Sink sink(out);
    const char *p = from;
    const char *matchEnd = nullptr;
    const char *match;
    while ((match = pattern.find(p, end, matchEnd)) < end) {
        sink.put(p, match - p);
        sink.put(pattern.replacement().constData(), pattern.replacement().size());
        p = matchEnd;
    }
    sink.put(p, end - p);
}

const CaseBlindPattern &noPattern()
{
    static const CaseBlindPattern pattern{QString(), QString()};
    return pattern;
}

} // namespace

struct Rewriter::Target {
    QString path;       // directory + name, as joined
    QString backupCopy; // directory/bak/name
    bool backUp;
    QString backupFolderError;
    QFile *original;
};

Rewriter::Rewriter(const QString &findText, const QString &replacementText)
    : m_pattern(findText, replacementText)
{
}

Rewriter::Read Rewriter::nextChunk(QFile &file, Chunks &state, const char *&from,
                                   const char *&end, QString &error)
{
    if (state.done)
        return Read::End;
    if (m_in.size() < blockSize)
        m_in.resize(blockSize);
    if (state.handedOut > 0) {
        std::memmove(m_in.data(), m_in.data() + state.handedOut,
                     size_t(state.have - state.handedOut));
        state.have -= state.handedOut;
        state.handedOut = 0;
    }
    for (;;) {
        while (!state.eof && state.have < m_in.size()) {
            const qint64 got = file.read(m_in.data() + state.have, m_in.size() - state.have);
            if (got < 0) {
                error = file.errorString();
                return Read::Error;
            }
            if (got == 0)
                state.eof = true;
            state.have += got;
        }
        from = m_in.constData();
        if (state.eof) {
            end = from + state.have;
            state.handedOut = state.have;
            state.done = true;
            return Read::Chunk;
        }
        const qsizetype lastLf =
            QByteArrayView(m_in.constData(), state.have).lastIndexOf('\n');
        if (lastLf >= 0) {
            end = from + lastLf + 1;
            state.handedOut = lastLf + 1;
            return Read::Chunk;
        }
        // One line longer than the buffer: a match may not be cut, so the buffer grows.
        m_in.resize(m_in.size() * 2);
    }
}

FileOutcome Rewriter::rewrite(const QString &directory, const QString &name, bool backUp,
                              CommitGroup *group)
{
    m_group = group;
    const QString backupFolder = joinPath(directory, QStringLiteral("bak"));
    Target target{joinPath(directory, name), joinPath(backupFolder, name), backUp, QString(),
                  nullptr};
    if (!entryExists(backupFolder))
        target.backupFolderError = makeFolder(backupFolder);
    if (m_in.size() > blockSize) // a very long line grew it; give the memory back
        m_in = QByteArray();
    if (m_pattern.isEmpty())
        return FileOutcome::unchanged();

    QFile file(target.path);
    target.original = &file;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, file.errorString());

    // First pass: is every byte clean text, and does the content change at all?
    Chunks chunks;
    const char *from = nullptr;
    const char *end = nullptr;
    QString error;
    bool changes = false;
    bool first = true;
    int chunkCount = 0;
    qsizetype bomLength = 0;
    Read read;
    while ((read = nextChunk(file, chunks, from, end, error)) == Read::Chunk) {
        ++chunkCount;
        if (first) {
            first = false;
            if (startsWith(from, end, "\xFF\xFE", 2) || startsWith(from, end, "\xFE\xFF", 2) ||
                m_pattern.holdsLineEnd())
                return rewriteWhole(file, target);
            if (startsWith(from, end, utf8Bom, 3))
                bomLength = 3;
            from += bomLength;
        }
        switch (checkBytes(from, end)) {
        case ByteCheck::HasNul:
            return FileOutcome::skipped(FileOutcome::Problem::Binary);
        case ByteCheck::NotUtf8:
            return rewriteWhole(file, target);
        case ByteCheck::Utf8:
            break;
        }
        if (!changes)
            changes = m_pattern.changes(from, end);
    }
    if (read == Read::Error)
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, error);
    if (!changes)
        return FileOutcome::unchanged();

    // Second pass: write the new content. A file read in one block is still in the buffer.
    const bool wholeInBuffer = chunkCount == 1;
    PendingFile out;
    if (FileOutcome opened = openForWriting(out, target); opened.isProblem())
        return opened;
    if (bomLength > 0) {
        if (FileOutcome written = out.write(utf8Bom, bomLength); written.isProblem())
            return written;
    }
    if (wholeInBuffer) {
        m_out.resize(0); // keeps the allocation for the next file
        appendNewContent(m_pattern, m_in.constData() + bomLength, m_in.constData() + chunks.have,
                         m_out);
        if (FileOutcome written = out.write(m_out.constData(), m_out.size());
            written.isProblem())
            return written;
        return finish(out, target);
    }
    if (!file.seek(0))
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, file.errorString());
    chunks = Chunks();
    first = true;
    while ((read = nextChunk(file, chunks, from, end, error)) == Read::Chunk) {
        if (first) {
            first = false;
            from += bomLength;
        }
        // The file may have been changed by someone else since the first pass.
        if (from > end || checkBytes(from, end) != ByteCheck::Utf8) {
            out.discard();
            return FileOutcome::failed(FileOutcome::Problem::ChangedDuringRun);
        }
        m_out.resize(0);
        appendNewContent(m_pattern, from, end, m_out);
        if (FileOutcome written = out.write(m_out.constData(), m_out.size());
            written.isProblem())
            return written;
    }
    if (read == Read::Error) {
        out.discard();
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, error);
    }
    return finish(out, target);
}

// Files that are not plain UTF-8 text taken line by line: a UTF-16 mark, GB18030, or a find
// text holding a line end. The whole file is decoded, checked to encode back to the very same
// bytes, replaced as UTF-8, and encoded again as it was.
FileOutcome Rewriter::rewriteWhole(QFile &file, const Target &target)
{
    if (!file.seek(0))
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FileOutcome::failed(FileOutcome::Problem::ReadFailed, 0, file.errorString());

    QByteArray bom;
    std::optional<QStringConverter::Encoding> utf16;
    if (bytes.startsWith("\xFF\xFE"))
        utf16 = QStringConverter::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        utf16 = QStringConverter::Utf16BE;
    QByteArray body;
    bool gb18030 = false;
    if (utf16) {
        bom = bytes.left(2);
        body = bytes.mid(2);
    } else {
        if (bytes.contains('\0'))
            return FileOutcome::skipped(FileOutcome::Problem::Binary);
        if (bytes.startsWith(utf8Bom))
            bom = bytes.left(3);
        body = bytes.mid(bom.size());
        gb18030 = checkBytes(body.constData(), body.constData() + body.size()) != ByteCheck::Utf8;
    }

    // Decodes and checks that encoding again gives back every byte.
    auto makeDecoder = [&]() {
        return utf16 ? QStringDecoder(*utf16, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom)
                     : QStringDecoder("GB18030", QStringConverter::Flag::Stateless);
    };
    auto makeEncoder = [&]() {
        return utf16 ? QStringEncoder(*utf16, QStringConverter::Flag::Stateless)
                     : QStringEncoder("GB18030", QStringConverter::Flag::Stateless);
    };
    QByteArray text;
    if (utf16 || gb18030) {
        QStringDecoder decoder = makeDecoder();
        if (!decoder.isValid())
            return FileOutcome::skipped(FileOutcome::Problem::UnknownEncoding);
        const QString decoded = decoder.decode(body);
        // Qt lets a lone surrogate through; encoding it again would lose it.
        if (decoder.hasError() || !decoded.isValidUtf16())
            return FileOutcome::skipped(FileOutcome::Problem::UnknownEncoding);
        if (decoded.contains(QChar(u'\0')))
            return FileOutcome::skipped(FileOutcome::Problem::Binary);
        QStringEncoder encoder = makeEncoder();
        const QByteArray again = encoder.encode(decoded);
        if (encoder.hasError() || again != body)
            return FileOutcome::skipped(FileOutcome::Problem::RoundTrip);
        text = decoded.toUtf8();
    } else {
        text = body;
    }

    QByteArray content;
    appendNewContent(noPattern(), text.constData(), text.constData() + text.size(), content);
    if (!m_pattern.changes(content.constData(), content.constData() + content.size()))
        return FileOutcome::unchanged();
    QByteArray newContent;
    appendReplaced(m_pattern, content.constData(), content.constData() + content.size(),
                   newContent);
    QByteArray encoded;
    if (utf16 || gb18030) {
        QStringEncoder encoder = makeEncoder();
        encoded = encoder.encode(QString::fromUtf8(newContent));
        if (encoder.hasError())
            return FileOutcome::skipped(FileOutcome::Problem::Unencodable);
    } else {
        encoded = newContent;
    }

    PendingFile out;
    if (FileOutcome opened = openForWriting(out, target); opened.isProblem())
        return opened;
    if (FileOutcome written = out.write(bom.constData(), bom.size()); written.isProblem())
        return written;
    if (FileOutcome written = out.write(encoded.constData(), encoded.size());
        written.isProblem())
        return written;
    return finish(out, target);
}

FileOutcome Rewriter::openForWriting(PendingFile &out, const Target &target)
{
    if (target.backUp) {
        if (!target.backupFolderError.isEmpty())
            return FileOutcome::failed(FileOutcome::Problem::BackupFolderFailed, 0, target.backupFolderError);
        const QString error = copyFileOver(target.path, target.backupCopy);
        if (!error.isEmpty())
            return FileOutcome::failed(FileOutcome::Problem::BackupFailed, 0, error);
    }
    // A link stays a link: the file it points to is the one replaced.
    const QFileInfo info(target.path);
    return out.open(info.isSymLink() ? info.canonicalFilePath() : target.path,
                    target.original->handle());
}

FileOutcome Rewriter::finish(PendingFile &out, const Target &target)
{
    if (FileOutcome closed = out.close(); closed.isProblem())
        return closed;
    const QString backupCopy = target.backUp ? target.backupCopy : QString();
    if (m_group) {
        m_group->add(out, backupCopy);
        return FileOutcome::changed();
    }
    CommitGroup alone;
    const int index = alone.add(out, backupCopy);
    return alone.commit().at(index);
}

FileOutcome rewriteFile(const QString &directory, const QString &name, const QString &findText,
                        const QString &replacementText, bool backUp)
{
    Rewriter rewriter(findText, replacementText);
    return rewriter.rewrite(directory, name, backUp);
}

QString replaceIgnoringCase(const QString &text, const QString &findText,
                            const QString &replacementText)
{
    const CaseBlindPattern pattern(findText, replacementText);
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    appendReplaced(pattern, bytes.constData(), bytes.constData() + bytes.size(), out);
    return QString::fromUtf8(out);
}

} // namespace zembrit
