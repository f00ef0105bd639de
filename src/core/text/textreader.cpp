#include "core/text/textreader.h"

#include "core/platform/utf8.h"
#include "core/text/bytecheck.h"
#include "core/text/charsetdetect.h"
#include "core/text/charsetpolicy.h"
#include "core/text/codec.h"
#include "core/text/encodingnames.h"
#include "core/text/legacycodec.h"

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

bool startsWith(const char *data, qsizetype size, const char *prefix, qsizetype length)
{
    return size >= length && std::memcmp(data, prefix, size_t(length)) == 0;
}

// What a block's reader says: nothing to read on, or the outcome that ends the reading here (no
// problem: enough was seen).
using BlockVerdict = std::optional<FileOutcome>;
using Block = std::function<BlockVerdict(const char *data, qsizetype size, bool atEnd)>;

FileOutcome ended(Problem problem)
{
    return FileOutcome::skipped(problem);
}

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

// The decision of one file, reading by reading: the facts of the first reading, the verdict on
// them (charsetpolicy.h), and for a file that is not UTF-8, the look for a legacy encoding and
// its verdict.
class Decider
{
public:
    Decider(Pass &pass, TextWatcher &watcher) : m_pass(pass), m_watcher(watcher) {}

    TextDecision decide();

private:
    TextDecision decideLegacy();
    TextDecision readCandidate(const charset::Candidate &candidate,
                               const charset::LegacyFacts &facts);
    TextDecision readIn(const QByteArray &name, charset::Found found,
                        const charset::LegacyFacts &facts);
    TextDecision decode(std::optional<charset::Found> found);
    void askReadings(const QByteArray &name, const charset::LegacyFacts &facts)
    {
        m_decision.legacy = true;
        m_decision.askedFirst = name;
        m_decision.detected = facts.detected;
        m_decision.preferred = facts.preferred;
        m_decision.highBytes = facts.highBytes;
        if (!facts.highBytesWhole)
            m_decision.highBytes.set();
    }
    TextDecision fail(const FileOutcome &outcome)
    {
        m_decision.settled = outcome;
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
    charset::TextLook m_look;
};

// The first reading gathers its facts in one pass and hands out the text while it is still
// valid UTF-8, so a UTF-8 file is read once.
TextDecision Decider::decide()
{
    charset::FirstReading facts;
    EscapeScan escapes;
    char carry[carryRoom];
    qsizetype carried = 0;
    bool first = true;
    m_watcher.restart();
    const FileOutcome read =
        m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            const bool firstBlock = first;
            if (first) {
                first = false;
                if (startsWith(data, size, "\xFF\xFE", 2) ||
                    startsWith(data, size, "\xFE\xFF", 2)) {
                    facts.mark = QByteArray(data, 2);
                    return FileOutcome(); // enough: UTF-16 is read below
                }
                if (startsWith(data, size, utf8Mark, 3)) {
                    facts.mark = QByteArray(utf8Mark, 3);
                    data += 3;
                    size -= 3;
                }
            }
            // The bytes of a character cut off by the last block go in front of this one.
            // (The block buffer keeps room for them just before each block.)
            const char *from = data - carried;
            std::memcpy(const_cast<char *>(from), carry, size_t(carried));
            const bool wasUtf8 = facts.utf8.isUtf8();
            const qsizetype cut = tallyBytes(from, data + size, atEnd, facts.utf8);
            if (facts.utf8.hasNul) {
                // Text of Latin letters in UTF-16 has a NUL in every other byte.
                facts.utf16WithoutMark = firstBlock && facts.mark.isEmpty() &&
                                         m_pass.source().size() % 2 == 0 &&
                                         looksLikeUtf16(data, size);
                return FileOutcome(); // enough: binary either way
            }
            // Escape encodings are 7-bit: looked for while the file is ASCII.
            if (facts.utf8.isUtf8() && facts.utf8.multibyteBytes == 0)
                escapes.feed(data, size);
            if (wasUtf8 && facts.utf8.isUtf8()) {
                if (FileOutcome taken = m_watcher.take(from, data + size - cut - from, atEnd);
                    taken.isProblem())
                    return taken;
            }
            carried = cut;
            std::memcpy(carry, data + size - cut, size_t(cut));
            return std::nullopt;
        });
    if (read.isProblem())
        return fail(read);
    facts.oddLength = m_pass.source().size() % 2 != 0;
    facts.escapes = escapes.encoding();
    facts.hz = escapes.hz();

    const charset::FirstVerdict verdict = charset::judgeFirst(facts);
    m_decision.mark = facts.mark;
    switch (verdict.way) {
    case charset::FirstVerdict::Skip:
        return skip(verdict.problem);
    case charset::FirstVerdict::Utf16:
        m_decision.codec = std::make_shared<TextCodec>(
            facts.mark[0] == '\xFF' ? TextCodec::Utf16::LittleEndian : TextCodec::Utf16::BigEndian);
        return decode(std::nullopt);
    case charset::FirstVerdict::Escape: {
        m_decision.codec = std::make_shared<TextCodec>(verdict.encoding);
        if (!m_decision.codec->isValid())
            return skip(Problem::NoConverter, verdict.encoding);
        m_decision.readers = charset::readersOf(verdict.encoding, {});
        TextDecision decided = decode(std::nullopt);
        if (decided.problem() == Problem::UnknownEncoding)
            decided.settled = FileOutcome::skipped(Problem::GuessUnreadable);
        if (decided.problem() == Problem::GuessUnreadable)
            decided.settled->encoding = QString::fromLatin1(verdict.encoding);
        return decided;
    }
    case charset::FirstVerdict::Utf8:
        if (verdict.mayBeHz) {
            m_decision.sure = false;
            m_decision.readingsToAsk = {QByteArrayLiteral("UTF-8"), encodings::hz};
        }
        return std::move(m_decision);
    case charset::FirstVerdict::Legacy:
        break;
    }
    const FileOutcome looked = m_pass.read(0, [&](const char *data, qsizetype size, bool atEnd) {
        return m_watcher.lookAtBytes(data, size, atEnd) ? BlockVerdict() : FileOutcome();
    });
    if (looked.isProblem())
        return fail(looked);
    if (!m_watcher.worthDeciding()) {
        m_watcher.restart(); // whatever went out as UTF-8 counts for nothing
        m_decision.settled = FileOutcome::unchanged();
        return std::move(m_decision);
    }
    return decideLegacy();
}

// The facts of a legacy file: the detector's answer and the GB18030 count over its first bytes,
// and which bytes beyond ASCII it holds. The decoding that follows checks all of it.
TextDecision Decider::decideLegacy()
{
    CharsetDetector detector;
    charset::LegacyFacts facts;
    facts.preferred = preferredLegacyEncoding();
    // They see the text from the line where the first byte beyond ASCII is: a file may
    // start with pages of ASCII. That byte begins a character in every encoding that keeps
    // ASCII, so the count is in step.
    qint64 fed = 0;
    bool started = false;
    QByteArray cut; // a character cut by a block's end, for the count
    SecondByteShapes shapes;
    bool sawEnd = false;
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
            if (fed < detectorBytes) {
                const qsizetype seen = std::min<qint64>(take, detectorBytes - fed);
                detector.feed(data, seen);
                facts.sample.append(data, seen);
            }
            const auto bytes = reinterpret_cast<const unsigned char *>(data);
            for (const unsigned char *b = bytes;
                 (b = utf8::skipAscii(b, bytes + take)) < bytes + take; ++b)
                facts.highBytes.set(*b - 0x80);
            qsizetype left;
            if (cut.isEmpty()) {
                left = tallyGb18030(data, data + take, last, facts.gb);
            } else {
                const QByteArray joined = cut + QByteArray(data, take);
                left = tallyGb18030(joined.constData(), joined.constData() + joined.size(), last,
                                    facts.gb);
            }
            cut = QByteArray(data + take - left, left);
            shapes.feed(data, take);
            sawEnd = last;
            fed += take;
            return fed >= countBytes ? BlockVerdict(FileOutcome()) : std::nullopt;
        });
    if (read.isProblem())
        return fail(read);
    facts.detected = detector.finish();
    facts.secondBytesMayBeAscii = facts.gb.valid || shapes.anyPossible(sawEnd);
    facts.highBytesWhole = sawEnd;
    const std::optional<charset::Candidate> candidate = charset::judgeLegacy(facts);
    if (!candidate) {
        askReadings({}, facts);
        return skip(Problem::UnknownEncoding);
    }
    return readCandidate(*candidate, facts);
}

// The candidate, or where it does not read the file, its wider form; a name that reads neither
// ends the decision: never a fall-through to a guess that merely happens to decode.
TextDecision Decider::readCandidate(const charset::Candidate &candidate,
                                    const charset::LegacyFacts &facts)
{
    TextDecision decided = readIn(candidate.encoding, candidate.found, facts);
    const Problem problem = decided.problem();
    if (candidate.wider.isEmpty() ||
        (problem != Problem::GuessUnreadable && problem != Problem::RoundTrip))
        return decided;
    m_decision = TextDecision();
    TextDecision wider = readIn(candidate.wider, candidate.found, facts);
    if (wider.problem() == Problem::NoConverter)
        return decided; // the system has no wider form: the name that failed says why
    return wider;
}

// Read cleanly in a named encoding, or skipped with its name (Chinese in the system's own code
// page: UnknownEncoding, as for any file no encoding reads).
TextDecision Decider::readIn(const QByteArray &name, charset::Found found,
                             const charset::LegacyFacts &facts)
{
    const bool chinese =
        found == charset::Found::Chinese || found == charset::Found::ChineseByShare;
    m_decision.codec = std::make_shared<TextCodec>(name);
    if (!m_decision.codec->isValid())
        return chinese ? skip(Problem::UnknownEncoding) : skip(Problem::NoConverter, name);
    m_decision.readers = charset::readersOf(name, facts);
    m_decision.secondBytesMayBeAscii = facts.secondBytesMayBeAscii;
    askReadings(name, facts);
    m_decision.askWithoutMatch = found == charset::Found::OneByte;
    TextDecision decided = decode(found);
    if (!chinese && decided.problem() == Problem::UnknownEncoding)
        decided.settled = FileOutcome::skipped(Problem::GuessUnreadable);
    if (decided.problem() == Problem::GuessUnreadable)
        decided.settled->encoding = QString::fromLatin1(name);
    return decided;
}

// One reading of the text through the codec, after the mark; found says how sure it is once
// read (none: known for certain).
TextDecision Decider::decode(std::optional<charset::Found> found)
{
    TextCodec &codec = *m_decision.codec;
    QByteArray decoded;
    m_look = charset::TextLook();
    m_look.withLetters = found == charset::Found::OneByte;
    codec.restart();
    m_watcher.restart();
    const FileOutcome read = m_pass.read(
        m_decision.mark.size(), [&](const char *data, qsizetype size, bool atEnd) -> BlockVerdict {
            decoded.resize(0);
            if (const Problem problem = codec.decode(data, size, atEnd, decoded);
                problem != Problem::None)
                return ended(problem);
            if (found)
                m_look.feed(decoded.constData(), decoded.size());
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
    m_decision.sure =
        !found || charset::isSure(*found, m_look) ||
        (found == charset::Found::OneByte && charset::sureAmongReaders(m_look, m_decision.readers));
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

QByteArray TextReader::digest(SourceFile &source)
{
    const ReadControl control;
    Pass pass(m_block, source, control, RunProgress::Phase::Deciding);
    source.digestReadings();
    const FileOutcome read =
        pass.read(0, [](const char *, qsizetype, bool) -> BlockVerdict { return std::nullopt; });
    return read.isProblem() ? QByteArray() : source.readingDigest();
}

} // namespace zembrit
