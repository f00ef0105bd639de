#include "core/replace/textreader.h"

#include "core/replace/bytecheck.h"
#include "core/replace/charsetdetect.h"
#include "core/replace/codec.h"
#include "core/replace/legacycodec.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>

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
// far more than the count (about a third of a millisecond for 8 KiB) and needs less: a page of
// text. The corpus check's 423 real texts (0.2 to 8 KiB, half of them past 4 KiB) are all
// decided as when the detector saw them whole.
constexpr qint64 countBytes = 1024 * 1024;
constexpr qint64 detectorBytes = 4 * 1024;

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

// What a block's reader says: nothing to read on, or the outcome that ends the reading here (no
// problem: enough was seen).
using BlockVerdict = std::optional<FileOutcome>;
using Block = std::function<BlockVerdict(const char *data, qsizetype size, bool atEnd)>;

FileOutcome ended(Problem problem)
{
    return FileOutcome::skipped(problem);
}

// How an encoding found was found, for how sure it is.
enum class Found { Known, EastAsian, OneByte, Unsure };

// The readings of one call: each from the source's start, block by block. A file that fits in
// one block is read from disk once and handed out from memory after that.
class Pass
{
public:
    Pass(QByteArray &buffer, SourceFile &source, const ReadControl &control,
         RunProgress::Phase phase)
        : m_source(source), m_control(control), m_phase(phase)
    {
        if (buffer.size() < carryRoom + TextReader::blockSize)
            buffer.resize(carryRoom + TextReader::blockSize);
        m_start = buffer.data() + carryRoom;
    }

    // Hands the bytes after the first skip to block; the block before each has room for a
    // character cut off at the end of the one before (carryRoom bytes).
    FileOutcome read(qsizetype skip, const Block &block)
    {
        if (m_heldSize >= 0) {
            const BlockVerdict verdict = block(m_start + skip, m_heldSize - skip, true);
            return verdict ? *verdict : FileOutcome();
        }
        if (SystemError error = m_source.rewind(); error.failed())
            return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
        const qint64 total = m_source.size();
        qint64 done = 0;
        bool first = true;
        for (;;) {
            if (m_control.stop && *m_control.stop)
                return FileOutcome::failed(Problem::Stopped);
            SystemError error;
            const qsizetype got = m_source.read(m_start, TextReader::blockSize, error);
            if (got < 0)
                return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
            done += got;
            // The size read at the start ends the pass: growth since then is caught at the
            // commit.
            const bool atEnd = got < TextReader::blockSize || done >= total;
            if (first && atEnd)
                m_heldSize = got;
            const qsizetype from = first ? std::min(skip, got) : 0;
            first = false;
            if (const BlockVerdict verdict = block(m_start + from, got - from, atEnd))
                return *verdict;
            if (total > TextReader::blockSize && m_control.progress)
                m_control.progress({m_phase, m_control.name, done, total, {}});
            if (atEnd)
                return FileOutcome();
        }
    }

    SourceFile &source() const { return m_source; }

private:
    SourceFile &m_source;
    const ReadControl &m_control;
    const RunProgress::Phase m_phase;
    char *m_start = nullptr;
    qsizetype m_heldSize = -1; // the whole file, in the block buffer
};

// The decision of one file, reading by reading: the UTF-8 check first, then, for a file that is
// not UTF-8, a legacy encoding.
class Decider
{
public:
    Decider(Pass &pass, TextWatcher &watcher) : m_pass(pass), m_watcher(watcher) {}

    TextDecision decide();

private:
    TextDecision decideLegacy();
    TextDecision readAsIs();
    TextDecision readGuess(const QByteArray &name, Found found);
    TextDecision decode(Found found);
    TextDecision fail(const FileOutcome &outcome)
    {
        m_decision.outcome = outcome;
        m_decision.codec.reset();
        return std::move(m_decision);
    }
    TextDecision skip(Problem problem, const QByteArray &encoding = {})
    {
        FileOutcome outcome = FileOutcome::skipped(problem);
        outcome.encoding = QString::fromLatin1(encoding);
        return fail(outcome);
    }

    Pass &m_pass;
    TextWatcher &m_watcher;
    TextDecision m_decision;
};

// The order: a byte-order mark; valid UTF-8; a NUL byte (binary); mostly UTF-8 with stray bytes
// (mixed); then the legacy encodings (decideLegacy). The first reading hands out the text while
// it is still valid UTF-8, so a UTF-8 file is read once.
TextDecision Decider::decide()
{
    ByteTally tally;
    EscapeScan escapes;
    char carry[carryRoom];
    qsizetype carried = 0;
    bool first = true;
    bool utf16 = false;
    m_watcher.restart();
    const FileOutcome read =
        m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            const bool firstBlock = first;
            if (first) {
                first = false;
                if (startsWith(data, size, "\xFF\xFE", 2) ||
                    startsWith(data, size, "\xFE\xFF", 2)) {
                    utf16 = true;
                    m_decision.mark = QByteArray(data, 2);
                    m_decision.codec = std::make_shared<TextCodec>(
                        data[0] == '\xFF' ? TextCodec::Utf16::LittleEndian
                                          : TextCodec::Utf16::BigEndian);
                    return FileOutcome(); // enough: UTF-16 is read below
                }
                if (startsWith(data, size, utf8Mark, 3)) {
                    m_decision.mark = QByteArray(utf8Mark, 3);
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
                const bool utf16WithoutMark = firstBlock && m_decision.mark.isEmpty() &&
                                              m_pass.source().size() % 2 == 0 &&
                                              looksLikeUtf16(data, size);
                return ended(utf16WithoutMark ? Problem::Utf16WithoutMark : Problem::Binary);
            }
            // Escape encodings are 7-bit: looked for while the file is ASCII.
            if (tally.isUtf8() && tally.multibyteBytes == 0)
                escapes.feed(data, size);
            if (wasUtf8 && tally.isUtf8()) {
                if (FileOutcome taken = m_watcher.take(from, data + size - cut - from, atEnd);
                    taken.isProblem())
                    return taken;
            }
            carried = cut;
            std::memcpy(carry, data + size - cut, size_t(cut));
            return std::nullopt;
        });
    if (utf16) {
        if (m_pass.source().size() % 2 != 0)
            return skip(Problem::BadUtf16);
        return decode(Found::Known);
    }
    if (read.isProblem())
        return fail(read);
    if (tally.isUtf8() && tally.multibyteBytes == 0 && m_decision.mark.isEmpty()) {
        if (const QByteArray name = escapes.encoding(); !name.isEmpty()) {
            m_decision.codec = std::make_shared<TextCodec>(name);
            if (!m_decision.codec->isValid())
                return skip(Problem::NoConverter, name);
            TextDecision decided = readGuess(name, Found::Known);
            // HZ's brackets turn up in plain ASCII too (TeX's ~{, code, its own comments): a
            // file that does not read as HZ is the ASCII it also is.
            if (name == hzEncoding && decided.outcome.problem == Problem::GuessUnreadable)
                return readAsIs();
            return decided;
        }
    }
    if (tally.isUtf8())
        return std::move(m_decision);
    // A UTF-8 mark promises UTF-8: such a file is not read as anything else.
    if (!m_decision.mark.isEmpty())
        return skip(Problem::UnknownEncoding);
    if (tally.isMixed())
        return skip(Problem::MixedUtf8);
    const FileOutcome looked = m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) {
        return m_watcher.lookAtBytes(data, size, atEnd) ? BlockVerdict() : FileOutcome();
    });
    if (looked.isProblem())
        return fail(looked);
    if (!m_watcher.worthDeciding()) {
        m_watcher.restart(); // whatever went out as UTF-8 counts for nothing
        m_decision.undecided = true;
        return std::move(m_decision);
    }
    return decideLegacy();
}

// The bytes, valid UTF-8, taken as they are once more (after a reading in another encoding).
TextDecision Decider::readAsIs()
{
    m_decision = TextDecision();
    m_watcher.restart();
    const FileOutcome read =
        m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            if (FileOutcome taken = m_watcher.take(data, size, atEnd); taken.isProblem())
                return taken;
            return std::nullopt;
        });
    if (read.isProblem())
        return fail(read);
    return std::move(m_decision);
}

// An East Asian multi-byte encoding the detector names; GB18030 when it reads as Chinese; any
// other encoding the detector names. The detector and the GB18030 count see the first bytes of
// the file; the decoding that follows checks all of it. A name that does not decode cleanly
// ends the decision: never a fall-through to a guess that merely happens to decode.
TextDecision Decider::decideLegacy()
{
    CharsetDetector detector;
    GbTally gb;
    // They see the text from the line where the first byte beyond ASCII is: a file may
    // start with pages of ASCII. That byte begins a character in every encoding that keeps
    // ASCII, so the count is in step.
    qint64 fed = 0;
    bool started = false;
    QByteArray cut; // a character cut by a block's end, for the count
    const FileOutcome read =
        m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            if (!started) {
                const char *high = data;
                while (high < data + size && (static_cast<unsigned char>(*high) & 0x80) == 0)
                    ++high;
                if (high == data + size)
                    return std::nullopt;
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
                left =
                    tallyGb18030(joined.constData(), joined.constData() + joined.size(), last, gb);
            }
            cut = QByteArray(data + take - left, left);
            fed += take;
            return fed >= countBytes ? BlockVerdict(FileOutcome()) : std::nullopt;
        });
    if (read.isProblem())
        return fail(read);
    const QByteArray detected = detector.finish();
    const QByteArray preferred = preferredLegacyEncoding();
    // Big5, Shift-JIS or EUC-KR text nearly always decodes as GB18030 too, as other characters:
    // a find text in its own script is never found, a replacement would be written in GB18030
    // bytes, and after a one-byte Shift-JIS kana a second byte that is an ASCII letter stands
    // alone and can be replaced. So such a name goes before GB18030.
    if (isOtherEastAsianEncoding(detected))
        return readGuess(detected, Found::EastAsian);
    // The detector names GB18030 only for text long enough to tell; on short Chinese it
    // guesses a one-byte encoding. European text decodes as GB18030 surprisingly often (an
    // accented letter and the letter after it make one character), but not as Chinese.
    if (gb.readsAsChinese() && isGbEncoding(preferred)) {
        m_decision.codec = std::make_shared<TextCodec>(preferred);
        if (!m_decision.codec->isValid())
            return skip(Problem::UnknownEncoding);
        return decode(Found::Known);
    }
    if (!detected.isEmpty())
        return readGuess(detected, isGbEncoding(detected) ? Found::Unsure : Found::OneByte);
    return skip(Problem::UnknownEncoding);
}

// A named encoding: read cleanly in it, or skipped with its name.
TextDecision Decider::readGuess(const QByteArray &name, Found found)
{
    m_decision.codec = std::make_shared<TextCodec>(name);
    if (!m_decision.codec->isValid())
        return skip(Problem::NoConverter, name);
    TextDecision decided = decode(found);
    FileOutcome &outcome = decided.outcome;
    if (outcome.problem == Problem::UnknownEncoding)
        outcome = FileOutcome::skipped(Problem::GuessUnreadable);
    if (outcome.problem == Problem::GuessUnreadable || outcome.problem == Problem::NoConverter)
        outcome.encoding = QString::fromLatin1(name);
    return decided;
}

// One reading of the text through the codec, after the mark.
TextDecision Decider::decode(Found found)
{
    TextCodec &codec = *m_decision.codec;
    QByteArray decoded;
    TextLook look;
    codec.restart();
    m_watcher.restart();
    const FileOutcome read = m_pass.read(
        m_decision.mark.size(), [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            decoded.resize(0);
            if (const Problem problem = codec.decode(data, size, atEnd, decoded);
                problem != Problem::None)
                return ended(problem);
            if (found == Found::EastAsian || found == Found::OneByte)
                look.feed(decoded.constData(), decoded.size());
            if (FileOutcome taken = m_watcher.take(decoded.constData(), decoded.size(), atEnd);
                taken.isProblem())
                return taken;
            return std::nullopt;
        });
    if (read.isProblem()) {
        FileOutcome outcome = read;
        if (outcome.problem == Problem::RoundTrip || outcome.problem == Problem::Unencodable)
            outcome.encoding = QString::fromLatin1(codec.name());
        return fail(outcome);
    }
    switch (found) {
    case Found::Known:
        m_decision.sure = true;
        break;
    case Found::EastAsian:
        m_decision.sure = look.beyondAscii >= 8 && look.control == 0;
        break;
    case Found::OneByte:
        m_decision.sure = look.letters >= 4 && look.odd == 0 && look.control == 0;
        break;
    case Found::Unsure:
        m_decision.sure = false;
        break;
    }
    return std::move(m_decision);
}

} // namespace

TextReader::TextReader() = default;
TextReader::~TextReader() = default;

TextDecision TextReader::decide(SourceFile &source, const ReadControl &control,
                                TextWatcher &watcher)
{
    Pass pass(m_block, source, control, RunProgress::Phase::Deciding);
    return Decider(pass, watcher).decide();
}

FileOutcome TextReader::readText(SourceFile &source, const TextDecision &decision,
                                 const ReadControl &control, const TextSink &text)
{
    Pass pass(m_block, source, control, RunProgress::Phase::Writing);
    TextCodec *const codec = decision.codec.get();
    QByteArray decoded;
    if (codec)
        codec->restart();
    return pass.read(decision.mark.size(),
                     [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
                         if (codec) {
                             decoded.resize(0);
                             // The same bytes decoded cleanly a moment ago: now they do not, so
                             // they changed.
                             if (codec->decode(data, size, atEnd, decoded) != Problem::None)
                                 return FileOutcome::failed(Problem::ChangedDuringRun);
                             data = decoded.constData();
                             size = decoded.size();
                         }
                         if (FileOutcome taken = text(data, size, atEnd); taken.isProblem())
                             return taken;
                         return std::nullopt;
                     });
}

} // namespace zembrit
