// The new content, made from blocks of text: plain text up to each match, the replacement, and
// line ends made CR LF, gathered into pieces of about a MiB for the sink.
#include "core/search/textstream.h"

#include "core/platform/utf8.h"

#include <QByteArrayView>

#if defined(ZEMBRIT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace zembrit
{

namespace
{
// The new content goes to the sink in pieces of about this size.
constexpr qsizetype sinkPiece = 1024 * 1024;
// What copyMakingCrLf may write past its end.
constexpr qsizetype copySlack = 32;

// The LF of a run of bytes, CR put before it unless the text has one there; the byte before is
// before. The bytes up to it are in out already.
inline void putLineEnd(const char *&from, int at, char &before, char *&out)
{
    if ((at > 0 ? from[at - 1] : before) != '\r') {
        out[at] = '\r';
        ++out;
    }
    out[at] = '\n';
    out += at + 1;
    from += at + 1;
    before = '\n';
}

// copyMakingCrLf sixteen bytes a step where the processor allows, then eight, then one: the bytes
// after a match up to the next one are few, and a byte at a time cost as much as all the steps.
inline char *copyMakingCrLfFrom16(const char *from, const char *end, char before, char *out)
{
#ifdef ZEMBRIT_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        const auto lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (lfs == 0) {
            before = from[15];
            from += 16;
            out += 16;
            continue;
        }
        putLineEnd(from, std::countr_zero(lfs), before, out);
    }
#endif
    constexpr quint64 ones = 0x0101010101010101ULL;
    while (from < end) {
        if (end - from >= 8) {
            quint64 word;
            std::memcpy(&word, from, 8);
            const quint64 lfBytes = word ^ (ones * '\n'); // a zero byte where an LF is
            if (((lfBytes - ones) & ~lfBytes & (ones << 7)) == 0) {
                std::memcpy(out, &word, 8);
                before = from[7];
                from += 8;
                out += 8;
                continue;
            }
        }
        if (*from == '\n' && before != '\r')
            *out++ = '\r';
        before = *out++ = *from++;
    }
    return out;
}

#if defined(ZEMBRIT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBRIT_AVX2_COPY 1

bool canCopy32()
{
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}

// The same, thirty-two bytes a step first, where the processor has AVX2.
__attribute__((target("avx2"))) char *copyMakingCrLf32(const char *from, const char *end,
                                                       char before, char *out)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    while (end - from >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), bytes);
        const auto lfs = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
        if (lfs == 0) {
            before = from[31];
            from += 32;
            out += 32;
            continue;
        }
        putLineEnd(from, std::countr_zero(lfs), before, out);
    }
    return copyMakingCrLfFrom16(from, end, before, out);
}
#endif

// Copies the text from..end to out, each LF not after a CR made CR LF; before is the text's
// byte before from. out has room for twice the text and copySlack bytes more. Returns the end of
// what it wrote. One pass, many bytes a step: a call of memchr and of a copy for each line cost a
// big file's rewrite a quarter of its time.
char *copyMakingCrLf(const char *from, const char *end, char before, char *out)
{
#ifdef ZEMBRIT_AVX2_COPY
    if (canCopy32())
        return copyMakingCrLf32(from, end, before, out);
#endif
    return copyMakingCrLfFrom16(from, end, before, out);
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
    // The bytes kept go on with the block's first line only, which no match runs past: the
    // rest of the block is taken where it is (appending the whole block to them copied every
    // byte of a big file once more).
    const char *const lf = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
    const qsizetype head = lf ? lf + 1 - data : size;
    m_carry.append(data, head);
    const QByteArray text = std::move(m_carry);
    m_carry = QByteArray();
    const bool headIsAll = head == size;
    if (!process(text.constData(), text.constData() + text.size(), atEnd && headIsAll))
        return false;
    return headIsAll || process(data + head, data + size, atEnd);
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
        while (byLength > from && utf8::isContinuation(static_cast<unsigned char>(*byLength)))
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
        // The plain text up to the next match, line ends made CR LF.
        if (emitting && !putText(p, stop))
            return false;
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
            ++m_replacements;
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

bool TextStream::putText(const char *from, const char *end)
{
    char before = m_lastByte;
    while (from < end) {
        // A piece that fits however many of its line ends grow.
        if ((sinkPiece - copySlack - m_outSize) / 2 < 4096 && !flush())
            return false;
        if (!m_out)
            m_out = std::make_unique_for_overwrite<char[]>(size_t(sinkPiece));
        const qsizetype piece =
            std::min<qsizetype>((sinkPiece - copySlack - m_outSize) / 2, end - from);
        char *const written = copyMakingCrLf(from, from + piece, before, m_out.get() + m_outSize);
        m_outSize = written - m_out.get();
        from += piece;
        before = from[-1];
    }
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

} // namespace zembrit
