#include "core/replace/rewrite.h"

#include "core/replace/codec.h"
#include "core/replace/testhooks.h"

#include <QByteArrayView>
#include <QChar>
#include <QList>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZEMBRIT_SSE2 1
#endif

namespace zembrit
{

using Problem = FileOutcome::Problem;

// ---------------------------------------------------------------------------------------------
// The pattern

namespace
{

int encodeUtf8(char32_t c, unsigned char *out)
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Decodes one code point of valid UTF-8; returns the bytes it took, 0 when it runs past end.
int decodeUtf8(const unsigned char *p, const unsigned char *end, char32_t &c)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (end - p < length)
        return 0;
    c = b & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    return length;
}

void collectLeads(char32_t folded, std::array<bool, 256> &isLead,
                  std::array<unsigned char, 4> &leads, int &count)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (foldCase(c) != folded)
            continue;
        unsigned char bytes[4];
        encodeUtf8(c, bytes);
        if (!isLead[bytes[0]]) {
            isLead[bytes[0]] = true;
            if (count < int(leads.size()))
                leads[count] = bytes[0];
            ++count;
        }
    }
}

} // namespace

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// The ASCII characters that some character beyond ASCII folds like (k and s), found once.
const std::array<bool, 128> &asciiWithOtherCase()
{
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> found{};
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (const char32_t folded = foldCase(c); folded < 0x80)
                found[folded] = true;
        }
        return found;
    }();
    return table;
}

CaseBlindPattern::CaseBlindPattern(const QString &findText, const QString &replacementText)
    : m_replacement(replacementText.toUtf8())
{
    m_asciiOnly = true;
    for (char32_t c : findText.toUcs4()) {
        m_folded.push_back(foldCase(c));
        if (c == '\r' || c == '\n')
            m_holdsLineEnd = true;
        m_asciiOnly = m_asciiOnly && c < 0x80 && !asciiWithOtherCase()[foldCase(c)];
    }
    if (m_folded.empty())
        return;
    // Every code point whose fold is the first one's can begin a match; its first byte is
    // what the scan looks for. The whole range is walked once per run: a few milliseconds.
    collectLeads(m_folded[0], m_isLead, m_leads, m_leadCount);
    bool firstIsAscii = true;
    for (int b = 0x80; b < 0x100; ++b)
        firstIsAscii = firstIsAscii && !m_isLead[b];
    if (m_folded.size() > 1 && firstIsAscii) {
        collectLeads(m_folded[1], m_isSecondLead, m_secondLeads, m_secondLeadCount);
        m_siftSecond = m_secondLeadCount <= int(m_secondLeads.size());
    }
}

bool CaseBlindPattern::matchesBytesAt(const char *at, const char *end) const
{
    if (end - at < qsizetype(m_folded.size()))
        return false;
    for (char32_t wanted : m_folded) {
        if (foldCase(static_cast<unsigned char>(*at++)) != wanted)
            return false;
    }
    return true;
}

const char *CaseBlindPattern::matchAt(const char *at, const char *end) const
{
    auto p = reinterpret_cast<const unsigned char *>(at);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    for (char32_t wanted : m_folded) {
        if (p >= stop)
            return nullptr;
        char32_t c;
        const int length = decodeUtf8(p, stop, c);
        if (length == 0 || foldCase(c) != wanted)
            return nullptr;
        p += length;
    }
    return reinterpret_cast<const char *>(p);
}

const char *CaseBlindPattern::find(const char *from, const char *end, const char *&matchEnd) const
{
    if (m_folded.empty())
        return end;
    const char *p = from;
#ifdef ZEMBRIT_SSE2
    if (m_leadCount <= int(m_leads.size())) {
        // Unused slots repeat the first lead byte, so every block costs the same compares.
        __m128i lead[4];
        __m128i second[4];
        for (int i = 0; i < 4; ++i) {
            lead[i] = _mm_set1_epi8(static_cast<char>(m_leads[i < m_leadCount ? i : 0]));
            second[i] =
                _mm_set1_epi8(static_cast<char>(m_secondLeads[i < m_secondLeadCount ? i : 0]));
        }
        auto anyOf = [](__m128i v, const __m128i *set) {
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, set[0]), _mm_cmpeq_epi8(v, set[1])),
                                _mm_or_si128(_mm_cmpeq_epi8(v, set[2]), _mm_cmpeq_epi8(v, set[3])));
        };
        while (end - p >= 17) {
            __m128i hit = anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lead);
            if (m_siftSecond)
                hit = _mm_and_si128(
                    hit, anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1)), second));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask) {
                const char *at = p + std::countr_zero(mask);
                if (const char *after = matchAt(at, end)) {
                    matchEnd = after;
                    return at;
                }
                mask &= mask - 1;
            }
            p += 16;
        }
    }
#endif
    for (; p < end; ++p) {
        if (!m_isLead[static_cast<unsigned char>(*p)])
            continue;
        if (const char *after = matchAt(p, end)) {
            matchEnd = after;
            return p;
        }
    }
    return end;
}

// ---------------------------------------------------------------------------------------------
// The new content

namespace
{
// The new content goes to the sink in pieces of about this size.
constexpr qsizetype sinkPiece = 1024 * 1024;

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

TextStream::TextStream(const CaseBlindPattern &pattern, Sink sink)
    : m_pattern(pattern), m_sink(std::move(sink))
{
}

bool TextStream::feed(const char *data, qsizetype size, bool atEnd)
{
    if (!m_sink && m_changes)
        return true; // a scan has its answer at the first change
    if (m_carry.isEmpty())
        return process(data, data + size, atEnd);
    m_carry.append(data, size);
    const QByteArray text = std::move(m_carry);
    m_carry = QByteArray();
    return process(text.constData(), text.constData() + text.size(), atEnd);
}

bool TextStream::process(const char *from, const char *end, bool atEnd)
{
    // Matches may begin only before safeEnd: from there on one could run past this block.
    // Past the last line end none can, as no match holds one.
    const char *safeEnd = end;
    if (!atEnd && !m_pattern.isEmpty()) {
        const qsizetype lf = QByteArrayView(from, end - from).lastIndexOf('\n');
        const char *lastLf = lf >= 0 ? from + lf : nullptr;
        const qsizetype keep = m_pattern.maxMatchBytes() - 1;
        const char *byLength = end - from > keep ? end - keep : from;
        while (byLength > from && isContinuation(*byLength))
            --byLength;
        safeEnd = lastLf && lastLf + 1 > byLength ? lastLf + 1 : byLength;
    }

    const QByteArray &replacement = m_pattern.replacement();
    const bool emitting = bool(m_sink);
    const char *p = from;
    const char *matchEnd = nullptr;
    const char *match = m_pattern.isEmpty() ? end : m_pattern.find(p, end, matchEnd);
    while (p < safeEnd) {
        const char *stop = match < safeEnd ? match : safeEnd;
        if (emitting) {
            // The plain text up to the next match, line ends made CR LF.
            const char *q = p;
            while (q < stop) {
                const char *lf = static_cast<const char *>(std::memchr(q, '\n', size_t(stop - q)));
                if (!lf) {
                    if (!put(q, stop - q))
                        return false;
                    break;
                }
                const char before = lf > q ? lf[-1] : m_lastByte;
                if (before == '\r') {
                    if (!put(q, lf + 1 - q))
                        return false;
                } else if (!put(q, lf - q) || !put("\r\n", 2)) {
                    return false;
                }
                q = lf + 1;
            }
        }
        if (stop > p) {
            m_lastByte = stop[-1];
            m_sawAnything = true;
        }
        p = stop;
        if (match >= safeEnd)
            break;
        const qsizetype length = matchEnd - match;
        if (length != replacement.size() ||
            std::memcmp(match, replacement.constData(), size_t(length)) != 0) {
            m_changes = true;
            if (!emitting)
                return true;
        }
        if (emitting && !put(replacement.constData(), replacement.size()))
            return false;
        m_lastByte = matchEnd[-1];
        m_sawAnything = true;
        p = matchEnd;
        match = m_pattern.find(p, end, matchEnd);
    }
    if (!atEnd) {
        m_carry = QByteArray(p, end - p);
        return true;
    }
    if (emitting && m_sawAnything && m_lastByte != '\n' && !put("\r\n", 2))
        return false;
    return !emitting || flush();
}

bool TextStream::put(const char *data, qsizetype size)
{
    if (m_outSize + size > sinkPiece && !flush())
        return false;
    if (size >= sinkPiece)
        return m_sink(data, size);
    // A plain buffer: a line takes two or three pieces, and QByteArray's append costs more than
    // the copy itself.
    if (!m_out)
        m_out = std::make_unique_for_overwrite<char[]>(size_t(sinkPiece));
    std::memcpy(m_out.get() + m_outSize, data, size_t(size));
    m_outSize += size;
    return true;
}

bool TextStream::flush()
{
    if (m_outSize == 0)
        return true;
    const bool ok = m_sink(m_out.get(), m_outSize);
    m_outSize = 0;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The rewrite

Rewriter::Rewriter(const QString &findText, const QString &replacementText)
    : m_pattern(findText, replacementText)
{
}

Rewriter::~Rewriter() = default;

bool Rewriter::matchesNothing() const
{
    return m_pattern.isEmpty() || m_pattern.holdsLineEnd();
}

RewriteResult Rewriter::rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                                const Folder *backup, const bool *stop, const Working &working)
{
    RewriteResult result;
    if (matchesNothing())
        return result;
    // Each reading of the text gets a fresh scan: the last one is of the way the file is read.
    std::optional<TextStream> scan;
    // A file in a legacy encoding whose bytes hold no match of an ASCII-only find text holds
    // none in its text either: it stays as it is, whatever its encoding, and is not decoded.
    ByteMatches inBytes{true, true};
    result.outcome = m_reader.decide(
        *source, stop, working, [&] { scan.emplace(m_pattern); },
        [&](const char *data, qsizetype size, bool atEnd) { return scan->feed(data, size, atEnd); },
        [&] {
            if (m_pattern.matchesAsciiOnly())
                inBytes = findInBytes();
            return inBytes.any;
        });
    if (result.outcome.isProblem() || !scan)
        return result;

    // A guessed encoding that may be wrong: the texts may go in only where the guess cannot
    // matter. An ASCII-only find text matches the same bytes in every encoding that keeps
    // ASCII, and a match right after an ASCII byte (or at the start) begins a character in all
    // of them, two-byte ones included, whose second bytes always follow a byte beyond ASCII;
    // an ASCII replacement is the same bytes in all of them. Any other find text may or may not
    // be in the file: it is listed as unsure even where the guess holds no match.
    TextCodec *const codec = m_reader.codec();
    const auto unsure = [&] {
        result.outcome = FileOutcome::skipped(Problem::UncertainEncoding);
        result.outcome.encoding = QString::fromLatin1(codec->name());
        return std::move(result);
    };
    const bool guessed = codec && !m_reader.sure();
    if (guessed && !m_pattern.matchesAsciiOnly())
        return unsure();
    if (!scan->changes())
        return result;
    if (guessed && (inBytes.afterHighByte ||
                    !std::all_of(m_pattern.replacement().begin(), m_pattern.replacement().end(),
                                 [](char c) { return (c & 0x80) == 0; })))
        return unsure();

    if (FileOutcome writable = source->checkWritable(); writable.isProblem()) {
        result.outcome = writable;
        return result;
    }
    if (codec && !codec->canHold(m_pattern.replacement())) {
        result.outcome = FileOutcome::skipped(Problem::Unencodable);
        result.outcome.encoding = QString::fromLatin1(codec->name());
        return result;
    }
    if (codec && !codec->variantsAgree(m_pattern.replacement()))
        return unsure();
    callTestHook(Hook::FileRead, name);

    auto out = std::make_unique<Replacement>();
    result.outcome = out->start(std::move(source), backup, name);
    if (!result.outcome.isProblem())
        result.outcome = write(*out);
    if (result.outcome.isProblem())
        return result;
    result.outcome = FileOutcome::changed();
    result.pending = std::move(out);
    return result;
}

Rewriter::ByteMatches Rewriter::findInBytes()
{
    ByteMatches found;
    const qsizetype length = m_pattern.maxMatchBytes() / 4; // one byte a character here
    // Each match, with the byte before it unless it starts the file (no byte there) or a block
    // (its byte before is looked at with the joint, below).
    const auto look = [&](const char *from, const char *end, bool byteBefore) {
        const char *matchEnd = nullptr;
        for (const char *at = m_pattern.find(from, end, matchEnd); at < end;
             at = m_pattern.find(at + 1, end, matchEnd)) {
            if (!m_pattern.matchesBytesAt(at, end))
                continue; // bytes that merely looked like the UTF-8 of a match
            found.any = true;
            if ((at > from || byteBefore) && (static_cast<unsigned char>(at[-1]) & 0x80) != 0)
                found.afterHighByte = true;
        }
    };
    // The last bytes of the block before: matches that begin there, or at the new block's start,
    // are looked for in them and the new block's first bytes, each with its byte before.
    QByteArray joint;
    m_reader.readBytes([&](const char *data, qsizetype size, bool) {
        if (!joint.isEmpty()) {
            joint.append(data, std::min(size, length));
            look(joint.constData() + 1, joint.constData() + joint.size(), true);
        }
        look(data, data + size, false);
        const qsizetype kept = std::min(size, length);
        joint = QByteArray(data + size - kept, kept);
        return !found.afterHighByte; // nothing more to learn
    });
    return found;
}

// The one writer: the mark the file started with, then its new content, encoded as the file was.
FileOutcome Rewriter::write(Replacement &out)
{
    const QByteArray &mark = m_reader.mark();
    if (!mark.isEmpty()) {
        if (FileOutcome written = out.write(mark.constData(), mark.size()); written.isProblem())
            return written;
    }
    TextCodec *const codec = m_reader.codec();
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
    const FileOutcome read = m_reader.readAgain([&](const char *data, qsizetype size, bool atEnd) {
        return stream.feed(data, size, atEnd);
    });
    if (failure.isProblem())
        return failure;
    return read;
}

} // namespace zembrit
