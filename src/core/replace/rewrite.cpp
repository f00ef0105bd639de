#include "core/replace/rewrite.h"

#include "core/replace/bytecheck.h"
#include "core/replace/charsetdetect.h"
#include "core/replace/codec.h"
#include "core/replace/legacycodec.h"
#include "core/replace/testhooks.h"
#include "core/replace/textstream.h"

#include <cstring>

namespace zembrit
{

using Problem = FileOutcome::Problem;

namespace
{

constexpr char utf8Mark[] = "\xEF\xBB\xBF";
// Room before each block for the bytes of a character cut off at the end of the one before.
constexpr qsizetype carryRoom = 4;
// The detector has seen enough long before this; a huge file is not read through for it.
constexpr qint64 detectorBytes = 64 * 1024 * 1024;

bool startsWith(const char *data, qsizetype size, const char *prefix, qsizetype length)
{
    return size >= length && std::memcmp(data, prefix, size_t(length)) == 0;
}

} // namespace

// One reading of the source from its start, block by block. A file that fits in one block is
// read from disk once and handed out from memory after that.
struct Rewriter::Pass {
    SourceFile &source;
    const bool *stop;
    const Working &working;
    qsizetype heldSize = -1; // the whole file, in the block buffer
    // Progress is one figure over the file's work: the readings that decide and scan take the
    // first half, the one that writes the second.
    bool writing = false;
};

Rewriter::Rewriter(const QString &findText, const QString &replacementText)
    : m_pattern(findText, replacementText)
{
}

Rewriter::~Rewriter() = default;

bool Rewriter::matchesNothing() const
{
    return m_pattern.isEmpty() || m_pattern.holdsLineEnd();
}

FileOutcome Rewriter::readPass(Pass &pass, qsizetype skip, const BlockFunction &block)
{
    if (m_block.size() < carryRoom + blockSize)
        m_block.resize(carryRoom + blockSize);
    char *const start = m_block.data() + carryRoom;
    if (pass.heldSize >= 0) {
        const Problem problem = block(start + skip, pass.heldSize - skip, true);
        return problem == Problem::None ? FileOutcome::unchanged() : FileOutcome::skipped(problem);
    }
    if (SystemError error = pass.source.rewind(); error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    const qint64 total = pass.source.size();
    qint64 done = 0;
    bool first = true;
    for (;;) {
        if (pass.stop && *pass.stop)
            return FileOutcome::failed(Problem::Stopped);
        SystemError error;
        const qsizetype got = pass.source.read(start, blockSize, error);
        if (got < 0)
            return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
        done += got;
        // The size read at the start ends the pass: growth since then is caught at the commit.
        const bool atEnd = got < blockSize || done >= total;
        if (first && atEnd)
            pass.heldSize = got;
        const qsizetype from = first ? std::min(skip, got) : 0;
        first = false;
        if (const Problem problem = block(start + from, got - from, atEnd);
            problem != Problem::None)
            return FileOutcome::skipped(problem);
        if (total > blockSize && pass.working)
            pass.working(done / 2 + (pass.writing ? total / 2 : 0), total);
        if (atEnd)
            return FileOutcome::unchanged();
    }
}

RewriteResult Rewriter::rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                                const Folder *backup, const bool *stop, const Working &working)
{
    RewriteResult result;
    if (matchesNothing())
        return result;
    Pass pass{*source, stop, working};
    Form form = Form::Utf8;
    QByteArray mark;
    std::unique_ptr<TextCodec> codec;
    bool changes = false;
    result.outcome = findForm(pass, form, mark, codec, changes);
    if (result.outcome.isProblem() || !changes)
        return result;

    if (FileOutcome writable = source->checkWritable(); writable.isProblem()) {
        result.outcome = writable;
        return result;
    }
    if (codec && !codec->canHold(m_pattern.replacement())) {
        result.outcome = FileOutcome::skipped(Problem::Unencodable);
        result.outcome.encoding = QString::fromLatin1(codec->name());
        return result;
    }
    callReplaceHook(HookPoint::FileRead, name);

    auto out = std::make_unique<Replacement>();
    result.outcome = out->start(std::move(source), backup, name);
    if (!result.outcome.isProblem()) {
        pass.writing = true;
        result.outcome = write(pass, *out, form, mark, codec.get());
    }
    if (result.outcome.isProblem())
        return result;
    result.outcome = FileOutcome::changed();
    result.pending = std::move(out);
    return result;
}

// Decides how the file is read, in this order: a byte-order mark; valid UTF-8; a NUL byte
// (binary); mostly UTF-8 with stray bytes (mixed); another East Asian multi-byte encoding the
// detector names; the preferred legacy encoding; any other encoding the detector names.
// Meanwhile finds out whether the content changes.
FileOutcome Rewriter::findForm(Pass &pass, Form &form, QByteArray &mark,
                               std::unique_ptr<TextCodec> &codec, bool &changes)
{
    ByteTally tally;
    TextStream scan(m_pattern);
    char carry[carryRoom];
    qsizetype carried = 0;
    bool first = true;
    bool utf16 = false;
    FileOutcome read = readPass(pass, 0, [&](const char *data, qsizetype size, bool atEnd) {
        if (first) {
            first = false;
            if (startsWith(data, size, "\xFF\xFE", 2) || startsWith(data, size, "\xFE\xFF", 2)) {
                utf16 = true;
                mark = QByteArray(data, 2);
                codec =
                    std::make_unique<TextCodec>(data[0] == '\xFF' ? TextCodec::Utf16::LittleEndian
                                                                  : TextCodec::Utf16::BigEndian);
                return Problem::Binary; // ends the pass; not a verdict
            }
            if (startsWith(data, size, utf8Mark, 3)) {
                mark = QByteArray(utf8Mark, 3);
                data += 3;
                size -= 3;
            }
        }
        // The bytes of a character cut off by the last block go in front of this one.
        // (The block buffer keeps room for them just before each block.)
        const char *from = data - carried;
        std::memcpy(const_cast<char *>(from), carry, size_t(carried));
        const bool wasUtf8 = tally.isUtf8();
        const qsizetype cut = tallyBytes(from, data + size, atEnd, tally);
        if (tally.hasNul)
            return Problem::Binary;
        if (wasUtf8 && tally.isUtf8())
            scan.feed(from, data + size - cut - from, atEnd);
        carried = cut;
        std::memcpy(carry, data + size - cut, size_t(cut));
        return Problem::None;
    });
    if (utf16) {
        form = Form::Utf16;
        if (pass.source.size() % 2 != 0)
            return FileOutcome::skipped(Problem::BadUtf16);
        return decodeAndScan(pass, mark.size(), *codec, changes);
    }
    if (read.isProblem())
        return read;
    if (tally.isUtf8()) {
        form = Form::Utf8;
        changes = scan.changes();
        return FileOutcome::unchanged();
    }
    // A UTF-8 mark promises UTF-8: such a file is not read as anything else.
    if (!mark.isEmpty() || tally.isMixed())
        return FileOutcome::skipped(mark.isEmpty() ? Problem::MixedUtf8 : Problem::UnknownEncoding);

    form = Form::Legacy;
    CharsetDetector detector;
    qint64 fed = 0;
    read = readPass(pass, 0, [&](const char *data, qsizetype size, bool) {
        detector.feed(data, size);
        fed += size;
        return fed >= detectorBytes ? Problem::Binary : Problem::None; // enough seen
    });
    if (read.kind == FileOutcome::Failed)
        return read;
    const QByteArray detected = detector.finish();
    const auto readAs = [&](const QByteArray &name) {
        codec = std::make_unique<TextCodec>(name);
        if (!codec->isValid())
            return FileOutcome::skipped(Problem::UnknownEncoding);
        return decodeAndScan(pass, 0, *codec, changes);
    };
    // Big5, Shift-JIS or EUC-KR text nearly always decodes as GB18030 too, as other characters:
    // a find text in its own script is never found, a replacement would be written in GB18030
    // bytes, and after a one-byte Shift-JIS kana a second byte that is an ASCII letter stands
    // alone and can be replaced. So such a name goes before GB18030. The detector gives one only
    // for text long enough to tell; GB18030 text it names as such or, when short, takes for a
    // one-byte encoding.
    FileOutcome byDetector = FileOutcome::skipped(Problem::UnknownEncoding);
    const bool eastAsian = isOtherEastAsianEncoding(detected);
    if (eastAsian) {
        byDetector = readAs(detected);
        if (byDetector.kind != FileOutcome::Skipped)
            return byDetector;
    }
    if (const FileOutcome preferred = readAs(preferredLegacyEncoding());
        preferred.kind != FileOutcome::Skipped)
        return preferred;
    if (!eastAsian && !detected.isEmpty())
        byDetector = readAs(detected);
    return byDetector;
}

FileOutcome Rewriter::decodeAndScan(Pass &pass, qsizetype markLength, TextCodec &codec,
                                    bool &changes)
{
    TextStream scan(m_pattern);
    QByteArray text;
    codec.restart();
    FileOutcome read =
        readPass(pass, markLength, [&](const char *data, qsizetype size, bool atEnd) {
            text.resize(0);
            if (const Problem problem = codec.decode(data, size, atEnd, text);
                problem != Problem::None)
                return problem;
            scan.feed(text.constData(), text.size(), atEnd);
            return Problem::None;
        });
    if (read.problem == Problem::RoundTrip || read.problem == Problem::Unencodable)
        read.encoding = QString::fromLatin1(codec.name());
    changes = scan.changes();
    return read;
}

FileOutcome Rewriter::write(Pass &pass, Replacement &out, Form form, const QByteArray &mark,
                            TextCodec *codec)
{
    if (!mark.isEmpty()) {
        if (FileOutcome written = out.write(mark.constData(), mark.size()); written.isProblem())
            return written;
    }
    FileOutcome failure;
    QByteArray encoded;
    TextStream stream(m_pattern, [&](const char *data, qsizetype size) {
        if (codec) {
            if (!codec->encode(data, size, encoded)) {
                failure = FileOutcome::skipped(Problem::Unencodable);
                failure.encoding = QString::fromLatin1(codec->name());
                return false;
            }
            data = encoded.constData();
            size = encoded.size();
        }
        failure = out.write(data, size);
        return !failure.isProblem();
    });
    QByteArray text;
    if (codec)
        codec->restart();
    FileOutcome read =
        readPass(pass, mark.size(), [&](const char *data, qsizetype size, bool atEnd) {
            if (form != Form::Utf8) {
                text.resize(0);
                // The same bytes decoded cleanly a moment ago: now they do not, so they changed.
                if (codec->decode(data, size, atEnd, text) != Problem::None)
                    return Problem::ChangedDuringRun;
                data = text.constData();
                size = text.size();
            }
            return stream.feed(data, size, atEnd) ? Problem::None : Problem::WriteFailed;
        });
    if (failure.isProblem())
        return failure;
    if (read.problem == Problem::ChangedDuringRun)
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return read;
}

} // namespace zembrit
