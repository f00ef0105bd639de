#include "core/replace/textreader.h"

#include "core/replace/bytecheck.h"
#include "core/replace/charsetdetect.h"
#include "core/replace/codec.h"
#include "core/replace/legacycodec.h"

#include <QString>

#include <cstring>

namespace zembrit
{

using Problem = FileOutcome::Problem;

namespace
{

constexpr char utf8Mark[] = "\xEF\xBB\xBF";
// Room before each block for the bytes of a character cut off at the end of the one before.
constexpr qsizetype carryRoom = 4;
// What the GB18030 count and the detector see of a file: enough to tell, and a huge file is not
// read through for them. The detector, which runs every prober it has over each byte, costs
// far more than the count (milliseconds for 32 KiB) and needs less: a few pages of text. With
// 8 KiB the corpus check decides every file as it did with 32 KiB.
constexpr qint64 countBytes = 1024 * 1024;
constexpr qint64 detectorBytes = 8 * 1024;

bool isGbEncoding(const QByteArray &name)
{
    return name == "GB18030" || name == "GBK" || name == "CP936";
}

bool startsWith(const char *data, qsizetype size, const char *prefix, qsizetype length)
{
    return size >= length && std::memcmp(data, prefix, size_t(length)) == 0;
}

// How a decoded text looks, for how sure a guessed encoding is (TextReader::sure()). What a
// wrong one-byte guess makes of an accented letter inside a word is a capital after a small
// letter (ê read as Í) or a sign between two letters (é of code page 850 read as ‚).
struct TextLook {
    qint64 beyondAscii = 0;
    qint64 letters = 0; // beyond ASCII
    qint64 odd = 0;
    qint64 control = 0; // controls and private use: no text in any guess
    bool lastLetter = false;
    bool lastLower = false;
    bool signAfterLetter = false; // the last character: a sign right after a letter

    void feed(const char *data, qsizetype size)
    {
        const QString text = QString::fromUtf8(data, size);
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            const bool letter =
                c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : QChar::isLetter(c);
            if (letter && signAfterLetter)
                ++odd;
            signAfterLetter = false;
            if (c >= 0x80) {
                ++beyondAscii;
                if (c < 0xA0 || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD)
                    ++control;
                else if (letter && lastLower && QChar::isUpper(c))
                    ++odd;
                else if (!letter && lastLetter && !inWords(c))
                    signAfterLetter = true;
                letters += letter;
            }
            lastLetter = letter;
            lastLower = letter && (c < 0x80 ? c >= 'a' : QChar::isLower(c));
        }
    }
    // Signs that stand between letters in real text: the apostrophe, the middle dot of
    // Catalan, the soft hyphen, the no-break space (Czech puts one after a one-letter word).
    static bool inWords(char32_t c) { return c == u'’' || c == u'·' || c == 0xAD || c == 0xA0; }
};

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
                               const std::function<void()> &begin, const Text &text,
                               const std::function<bool()> &worthDeciding)
{
    m_source = &source;
    m_stop = stop;
    m_working = working;
    m_heldSize = -1;
    m_again = false;
    m_mark.clear();
    m_codec.reset();
    m_sure = true;

    ByteTally tally;
    EscapeScan escapes;
    bool utf16WithoutMark = false;
    char carry[carryRoom];
    qsizetype carried = 0;
    bool first = true;
    bool utf16 = false;
    begin();
    FileOutcome read = readPass(0, [&](const char *data, qsizetype size, bool atEnd) {
        const bool firstBlock = first;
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
        if (tally.hasNul) {
            // Text of Latin letters in UTF-16 has a NUL in every other byte.
            utf16WithoutMark = firstBlock && m_mark.isEmpty() && m_source->size() % 2 == 0 &&
                               looksLikeUtf16(data, size);
            return Problem::Binary;
        }
        // Escape encodings are 7-bit: looked for while the file is ASCII.
        if (tally.isUtf8() && tally.multibyteBytes == 0)
            escapes.feed(data, size);
        if (wasUtf8 && tally.isUtf8() && !text(from, data + size - cut - from, atEnd))
            return Problem::WriteFailed;
        carried = cut;
        std::memcpy(carry, data + size - cut, size_t(cut));
        return Problem::None;
    });
    if (utf16) {
        if (m_source->size() % 2 != 0)
            return FileOutcome::skipped(Problem::BadUtf16);
        return decode(begin, text, Kind::Known);
    }
    if (utf16WithoutMark)
        return FileOutcome::skipped(Problem::Utf16WithoutMark);
    if (read.isProblem())
        return read;
    if (tally.isUtf8() && tally.multibyteBytes == 0 && m_mark.isEmpty()) {
        if (const QByteArray name = escapes.encoding(); !name.isEmpty()) {
            m_codec = std::make_unique<TextCodec>(name);
            if (!m_codec->isValid()) {
                FileOutcome none = FileOutcome::skipped(Problem::NoConverter);
                none.encoding = QString::fromLatin1(name);
                m_codec.reset();
                return none;
            }
            return readGuess(name, Kind::Known, begin, text);
        }
    }
    if (tally.isUtf8())
        return FileOutcome::unchanged();
    // A UTF-8 mark promises UTF-8: such a file is not read as anything else.
    if (!m_mark.isEmpty() || tally.isMixed())
        return FileOutcome::skipped(m_mark.isEmpty() ? Problem::MixedUtf8
                                                     : Problem::UnknownEncoding);
    if (worthDeciding && !worthDeciding()) {
        begin(); // whatever went out as UTF-8 counts for nothing
        return FileOutcome::unchanged();
    }
    return decideLegacy(begin, text);
}

FileOutcome TextReader::readBytes(const Bytes &bytes)
{
    const FileOutcome read = readPass(0, [&](const char *data, qsizetype size, bool atEnd) {
        return bytes(data, size, atEnd) ? Problem::None : Problem::Binary; // Binary: enough seen
    });
    return read.kind == FileOutcome::Failed ? read : FileOutcome::unchanged();
}

// An East Asian multi-byte encoding the detector names; GB18030 when it reads as Chinese; any
// other encoding the detector names. The detector and the GB18030 count see a MiB of the file;
// the decoding that follows checks all of it. A name that does not decode cleanly ends the
// decision: never a fall-through to a guess that merely happens to decode.
FileOutcome TextReader::decideLegacy(const std::function<void()> &begin, const Text &text)
{
    CharsetDetector detector;
    GbTally gb;
    // They see the text from the line where the first byte beyond ASCII is: a file may
    // start with pages of ASCII. That byte begins a character in every encoding that keeps
    // ASCII, so the count is in step.
    qint64 fed = 0;
    bool started = false;
    QByteArray cut; // a character cut by a block's end, for the count
    const FileOutcome read = readPass(0, [&](const char *data, qsizetype size, bool atEnd) {
        if (!started) {
            const char *high = data;
            while (high < data + size && (static_cast<unsigned char>(*high) & 0x80) == 0)
                ++high;
            if (high == data + size)
                return Problem::None;
            started = true;
            const char *lineStart = high;
            while (lineStart > data && lineStart[-1] != '\n')
                --lineStart;
            size -= lineStart - data;
            data = lineStart;
        }
        const qsizetype take = std::min<qint64>(size, countBytes - fed);
        const bool last = atEnd && take == size;
        if (fed < detectorBytes)
            detector.feed(data, std::min<qint64>(take, detectorBytes - fed));
        qsizetype left;
        if (cut.isEmpty()) {
            left = tallyGb18030(data, data + take, last, gb);
        } else {
            const QByteArray joined = cut + QByteArray(data, take);
            left = tallyGb18030(joined.constData(), joined.constData() + joined.size(), last, gb);
        }
        cut = QByteArray(data + take - left, left);
        fed += take;
        return fed >= countBytes ? Problem::Binary : Problem::None; // Binary: enough seen
    });
    if (read.kind == FileOutcome::Failed)
        return read;
    const QByteArray detected = detector.finish();
    const QByteArray preferred = preferredLegacyEncoding();
    // Big5, Shift-JIS or EUC-KR text nearly always decodes as GB18030 too, as other characters:
    // a find text in its own script is never found, a replacement would be written in GB18030
    // bytes, and after a one-byte Shift-JIS kana a second byte that is an ASCII letter stands
    // alone and can be replaced. So such a name goes before GB18030.
    if (isOtherEastAsianEncoding(detected))
        return readGuess(detected, Kind::EastAsian, begin, text);
    // The detector names GB18030 only for text long enough to tell; on short Chinese it
    // guesses a one-byte encoding. European text decodes as GB18030 surprisingly often (an
    // accented letter and the letter after it make one character), but not as Chinese.
    if (gb.readsAsChinese() && isGbEncoding(preferred)) {
        m_codec = std::make_unique<TextCodec>(preferred);
        if (!m_codec->isValid())
            return FileOutcome::skipped(Problem::UnknownEncoding);
        return decode(begin, text, Kind::Known);
    }
    if (!detected.isEmpty())
        return readGuess(detected, isGbEncoding(detected) ? Kind::Unsure : Kind::OneByte, begin,
                         text);
    return FileOutcome::skipped(Problem::UnknownEncoding);
}

// A named encoding: read cleanly in it, or skipped with its name.
FileOutcome TextReader::readGuess(const QByteArray &name, Kind kind,
                                  const std::function<void()> &begin, const Text &text)
{
    m_codec = std::make_unique<TextCodec>(name);
    FileOutcome read =
        m_codec->isValid() ? decode(begin, text, kind) : FileOutcome::skipped(Problem::NoConverter);
    if (read.problem == Problem::UnknownEncoding)
        read = FileOutcome::skipped(Problem::GuessUnreadable);
    if (read.problem == Problem::GuessUnreadable || read.problem == Problem::NoConverter)
        read.encoding = QString::fromLatin1(name);
    return read;
}

// One reading of the text through the codec, after the mark.
FileOutcome TextReader::decode(const std::function<void()> &begin, const Text &text, Kind kind)
{
    QByteArray decoded;
    TextLook look;
    m_codec->restart();
    begin();
    FileOutcome read = readPass(m_mark.size(), [&](const char *data, qsizetype size, bool atEnd) {
        decoded.resize(0);
        if (const Problem problem = m_codec->decode(data, size, atEnd, decoded);
            problem != Problem::None)
            return problem;
        if (kind == Kind::EastAsian || kind == Kind::OneByte)
            look.feed(decoded.constData(), decoded.size());
        return text(decoded.constData(), decoded.size(), atEnd) ? Problem::None
                                                                : Problem::WriteFailed;
    });
    if (read.problem == Problem::RoundTrip || read.problem == Problem::Unencodable)
        read.encoding = QString::fromLatin1(m_codec->name());
    switch (kind) {
    case Kind::Known:
        m_sure = true;
        break;
    case Kind::EastAsian:
        m_sure = look.beyondAscii >= 8 && look.control == 0;
        break;
    case Kind::OneByte:
        m_sure = look.letters >= 4 && look.odd == 0 && look.control == 0;
        break;
    case Kind::Unsure:
        m_sure = false;
        break;
    }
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
