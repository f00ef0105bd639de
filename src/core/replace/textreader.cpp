#include "core/replace/textreader.h"

#include "core/replace/bytecheck.h"
#include "core/replace/charsetdetect.h"
#include "core/replace/codec.h"
#include "core/replace/legacycodec.h"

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

TextReader::TextReader() = default;
TextReader::~TextReader() = default;

// One reading of the source from its start, block by block. A file that fits in one block is
// read from disk once and handed out from memory after that.
FileOutcome TextReader::readPass(qsizetype skip, const Block &block)
{
    if (m_block.size() < carryRoom + blockSize)
        m_block.resize(carryRoom + blockSize);
    char *const start = m_block.data() + carryRoom;
    if (m_heldSize >= 0) {
        const Problem problem = block(start + skip, m_heldSize - skip, true);
        return problem == Problem::None ? FileOutcome::unchanged() : FileOutcome::skipped(problem);
    }
    if (SystemError error = m_source->rewind(); error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    const qint64 total = m_source->size();
    qint64 done = 0;
    bool first = true;
    for (;;) {
        if (m_stop && *m_stop)
            return FileOutcome::failed(Problem::Stopped);
        SystemError error;
        const qsizetype got = m_source->read(start, blockSize, error);
        if (got < 0)
            return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
        done += got;
        // The size read at the start ends the pass: growth since then is caught at the commit.
        const bool atEnd = got < blockSize || done >= total;
        if (first && atEnd)
            m_heldSize = got;
        const qsizetype from = first ? std::min(skip, got) : 0;
        first = false;
        if (const Problem problem = block(start + from, got - from, atEnd);
            problem != Problem::None)
            return FileOutcome::skipped(problem);
        if (total > blockSize && m_working)
            m_working(done / 2 + (m_again ? total / 2 : 0), total);
        if (atEnd)
            return FileOutcome::unchanged();
    }
}

// The order: a byte-order mark; valid UTF-8; a NUL byte (binary); mostly UTF-8 with stray bytes
// (mixed); then the legacy encodings (decideLegacy). The first reading hands out the text while
// it is still valid UTF-8, so a UTF-8 file is read once.
FileOutcome TextReader::decide(SourceFile &source, const bool *stop, const Working &working,
                               const std::function<void()> &begin, const Text &text)
{
    m_source = &source;
    m_stop = stop;
    m_working = working;
    m_heldSize = -1;
    m_again = false;
    m_mark.clear();
    m_codec.reset();

    ByteTally tally;
    char carry[carryRoom];
    qsizetype carried = 0;
    bool first = true;
    bool utf16 = false;
    begin();
    FileOutcome read = readPass(0, [&](const char *data, qsizetype size, bool atEnd) {
        if (first) {
            first = false;
            if (startsWith(data, size, "\xFF\xFE", 2) || startsWith(data, size, "\xFE\xFF", 2)) {
                utf16 = true;
                m_mark = QByteArray(data, 2);
                m_codec =
                    std::make_unique<TextCodec>(data[0] == '\xFF' ? TextCodec::Utf16::LittleEndian
                                                                  : TextCodec::Utf16::BigEndian);
                return Problem::Binary; // ends the pass; not a verdict
            }
            if (startsWith(data, size, utf8Mark, 3)) {
                m_mark = QByteArray(utf8Mark, 3);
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
        if (wasUtf8 && tally.isUtf8() && !text(from, data + size - cut - from, atEnd))
            return Problem::WriteFailed;
        carried = cut;
        std::memcpy(carry, data + size - cut, size_t(cut));
        return Problem::None;
    });
    if (utf16) {
        if (m_source->size() % 2 != 0)
            return FileOutcome::skipped(Problem::BadUtf16);
        return decode(begin, text);
    }
    if (read.isProblem())
        return read;
    if (tally.isUtf8())
        return FileOutcome::unchanged();
    // A UTF-8 mark promises UTF-8: such a file is not read as anything else.
    if (!m_mark.isEmpty() || tally.isMixed())
        return FileOutcome::skipped(m_mark.isEmpty() ? Problem::MixedUtf8
                                                     : Problem::UnknownEncoding);
    return decideLegacy(begin, text);
}

// Another East Asian multi-byte encoding the detector names; the preferred legacy encoding;
// any other encoding the detector names.
FileOutcome TextReader::decideLegacy(const std::function<void()> &begin, const Text &text)
{
    CharsetDetector detector;
    qint64 fed = 0;
    const FileOutcome read = readPass(0, [&](const char *data, qsizetype size, bool) {
        detector.feed(data, size);
        fed += size;
        return fed >= detectorBytes ? Problem::Binary : Problem::None; // enough seen
    });
    if (read.kind == FileOutcome::Failed)
        return read;
    const QByteArray detected = detector.finish();
    const auto readAs = [&](const QByteArray &name) {
        m_codec = std::make_unique<TextCodec>(name);
        if (!m_codec->isValid())
            return FileOutcome::skipped(Problem::UnknownEncoding);
        return decode(begin, text);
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

// One reading of the text through the codec, after the mark.
FileOutcome TextReader::decode(const std::function<void()> &begin, const Text &text)
{
    QByteArray decoded;
    m_codec->restart();
    begin();
    FileOutcome read = readPass(m_mark.size(), [&](const char *data, qsizetype size, bool atEnd) {
        decoded.resize(0);
        if (const Problem problem = m_codec->decode(data, size, atEnd, decoded);
            problem != Problem::None)
            return problem;
        return text(decoded.constData(), decoded.size(), atEnd) ? Problem::None
                                                                : Problem::WriteFailed;
    });
    if (read.problem == Problem::RoundTrip || read.problem == Problem::Unencodable)
        read.encoding = QString::fromLatin1(m_codec->name());
    return read;
}

FileOutcome TextReader::readAgain(const Text &text)
{
    m_again = true;
    QByteArray decoded;
    if (m_codec)
        m_codec->restart();
    const FileOutcome read =
        readPass(m_mark.size(), [&](const char *data, qsizetype size, bool atEnd) {
            if (m_codec) {
                decoded.resize(0);
                // The same bytes decoded cleanly a moment ago: now they do not, so they changed.
                if (m_codec->decode(data, size, atEnd, decoded) != Problem::None)
                    return Problem::ChangedDuringRun;
                data = decoded.constData();
                size = decoded.size();
            }
            return text(data, size, atEnd) ? Problem::None : Problem::WriteFailed;
        });
    if (read.problem == Problem::ChangedDuringRun)
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return read;
}

} // namespace zembrit
