#include "core/text/bytecheck.h"

#include "core/platform/utf8.h"
#include "core/text/encodingnames.h"
#include "core/text/utf8valid.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zembrit
{

using utf8::isContinuation;

namespace
{

// The first byte beyond ASCII from i on, or size.
qsizetype nextHighByte(const unsigned char *p, qsizetype i, qsizetype size)
{
    return utf8::skipAscii(p + i, p + size) - p;
}

#ifdef ZEMBRIT_SSE2
// The tally sixteen bytes at a time, for text that is not UTF-8 all through (a legacy file's
// every byte gets it): a byte beyond ASCII that leads a sequence whose next bytes are what it
// asks for begins that many bytes of UTF-8; every other byte beyond ASCII is invalid, as the
// bytes of a valid sequence after its lead are never leads themselves. Each step looks three
// bytes past its sixteen. Returns where the byte-by-byte tally goes on; the bytes there that
// finish a sequence a step counted, it counts invalid, as they are left out of the count of
// bytes beyond ASCII here: the sum comes out right.
const unsigned char *tallyWide(const unsigned char *p, const unsigned char *stop, ByteTally &tally)
{
    const __m128i zero = _mm_setzero_si128();
    const auto at = [](const unsigned char *q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    };
    // Unsigned comparisons: b >= value, b <= value.
    const auto atLeast = [](__m128i b, int value) {
        return _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(char(value))), b);
    };
    const auto atMost = [](__m128i b, int value) {
        return _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(char(value))), b);
    };
    const auto is = [](__m128i b, int value) {
        return _mm_cmpeq_epi8(b, _mm_set1_epi8(char(value)));
    };
    const __m128i continuationTop = _mm_set1_epi8(char(0xC0)); // 80-BF: below it, signed
    // Per-lane counts, added up before a lane can overflow: at most 4 a step.
    __m128i highCounts = zero;
    __m128i sequenceCounts = zero;
    qint64 high = 0;
    qint64 multibyte = 0;
    const auto addUp = [&] {
        const auto sum = [&](__m128i counts) {
            const __m128i sums = _mm_sad_epu8(counts, zero);
            return qint64(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_srli_si128(sums, 8)));
        };
        high += sum(highCounts);
        multibyte += sum(sequenceCounts);
        highCounts = sequenceCounts = zero;
    };
    int steps = 0;
    for (; stop - p >= 16 + 3; p += 16) {
        const __m128i b = at(p);
        const int highMask = _mm_movemask_epi8(b);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)) != 0) {
            tally.hasNul = true;
            return p;
        }
        if (highMask == 0)
            continue;
        const __m128i second = at(p + 1);
        const __m128i third = at(p + 2);
        const __m128i fourth = at(p + 3);
        // The second byte's range: 80-BF but for E0 (A0-), ED (-9F), F0 (90-), F4 (-8F).
        const __m128i low =
            _mm_or_si128(_mm_set1_epi8(char(0x80)),
                         _mm_or_si128(_mm_and_si128(is(b, 0xE0), _mm_set1_epi8(0x20)),
                                      _mm_and_si128(is(b, 0xF0), _mm_set1_epi8(0x10))));
        const __m128i highest =
            _mm_andnot_si128(_mm_or_si128(_mm_and_si128(is(b, 0xED), _mm_set1_epi8(0x20)),
                                          _mm_and_si128(is(b, 0xF4), _mm_set1_epi8(0x30))),
                             _mm_set1_epi8(char(0xBF)));
        const __m128i secondFits =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(second, low), second),
                          _mm_cmpeq_epi8(_mm_min_epu8(second, highest), second));
        const __m128i three = atLeast(b, 0xE0);
        const __m128i four = atLeast(b, 0xF0);
        const __m128i thirdFits = _mm_or_si128(_mm_andnot_si128(three, _mm_set1_epi8(-1)),
                                               _mm_cmplt_epi8(third, continuationTop));
        const __m128i fourthFits = _mm_or_si128(_mm_andnot_si128(four, _mm_set1_epi8(-1)),
                                                _mm_cmplt_epi8(fourth, continuationTop));
        const __m128i sequence = _mm_and_si128(
            _mm_and_si128(_mm_and_si128(atLeast(b, 0xC2), atMost(b, 0xF4)), secondFits),
            _mm_and_si128(thirdFits, fourthFits));
        // Each mask lane is -1: its length, 2 to 4, subtracted.
        sequenceCounts =
            _mm_sub_epi8(sequenceCounts, _mm_add_epi8(_mm_add_epi8(sequence, sequence),
                                                      _mm_add_epi8(_mm_and_si128(sequence, three),
                                                                   _mm_and_si128(sequence, four))));
        highCounts = _mm_sub_epi8(highCounts, _mm_cmplt_epi8(b, zero));
        if (++steps == 63) {
            addUp();
            steps = 0;
        }
    }
    addUp();
    tally.multibyteBytes += multibyte;
    tally.invalidBytes += high - multibyte;
    return p;
}
#endif

} // namespace

qsizetype tallyBytes(const char *from, const char *end, bool atEnd, ByteTally &tally)
{
    // Nearly every file is valid UTF-8: told fast where the processor allows, and otherwise
    // looked at byte by byte for what is wrong.
    if (const std::optional<utf8::ValidBytes> valid = utf8::checkValid(from, end, atEnd)) {
        tally.multibyteBytes += valid->multibyteBytes;
        return valid->cut;
    }
    auto p = reinterpret_cast<const unsigned char *>(from);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
#ifdef ZEMBRIT_SSE2
    p = tallyWide(p, stop, tally);
    if (tally.hasNul)
        return 0;
#endif
    // Byte by byte: the whole block without SSE2, else the last bytes the wide steps leave.
    while (p < stop) {
        const unsigned char b = *p;
        if (b == 0) {
            tally.hasNul = true; // outranks everything else: nothing more to learn
            return 0;
        }
        if (b < 0x80) {
            ++p;
        } else {
            const auto [length, low, high] = utf8::lead(b);
            // Cut off by the block's end, unless what is there already rules it out.
            if (length > 0 && stop - p < length && !atEnd &&
                utf8::mayGoOnPastEnd(p, stop, {length, low, high}))
                return stop - p;
            if (length == 0 || stop - p < length || p[1] < low || p[1] > high ||
                (length > 2 && !isContinuation(p[2])) || (length > 3 && !isContinuation(p[3]))) {
                ++tally.invalidBytes;
                ++p;
            } else {
                tally.multibyteBytes += length;
                p += length;
            }
        }
    }
    return 0;
}

qsizetype tallyGb18030(const char *from, const char *end, bool atEnd, GbTally &tally)
{
    auto p = reinterpret_cast<const unsigned char *>(from);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    const auto between = [](unsigned char b, unsigned char low, unsigned char high) {
        return b >= low && b <= high;
    };
    while (p < stop && tally.valid) {
        const unsigned char b = *p;
        if (b < 0x80) {
            p = utf8::skipAscii(p + 1, stop);
            continue;
        }
        if (b == 0x80 || b == 0xFF) {
            tally.valid = false;
            break;
        }
        if (stop - p < 2) {
            if (!atEnd)
                return stop - p;
            tally.valid = false;
            break;
        }
        if (between(p[1], 0x40, 0x7E) || between(p[1], 0x80, 0xFE)) {
            ++tally.twoByte;
            if (b >= 0xA1 && p[1] >= 0xA1)
                ++tally.inGb2312;
            p += 2;
            continue;
        }
        if (!between(p[1], 0x30, 0x39)) {
            tally.valid = false;
            break;
        }
        if (stop - p < 4) {
            // What is there must fit a four-byte character to be waited for.
            const bool couldGoOn = stop - p < 3 || between(p[2], 0x81, 0xFE);
            if (atEnd || !couldGoOn)
                tally.valid = false;
            return tally.valid ? stop - p : 0;
        }
        if (!between(p[2], 0x81, 0xFE) || !between(p[3], 0x30, 0x39)) {
            tally.valid = false;
            break;
        }
        ++tally.fourByte;
        p += 4;
    }
    return 0;
}

void SecondByteShapes::feed(const char *data, qsizetype size)
{
    const auto in = [](int b, int low, int high) { return b >= low && b <= high; };
    // Whether b leads a two-byte character, and whether t may follow lead, in each encoding.
    const auto leads = [&](int shape, int b) {
        switch (shape) {
        case 0:
            return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC);
        case 3:
            return in(b, 0x84, 0xD3) || in(b, 0xD8, 0xF9);
        default:
            return in(b, 0x81, 0xFE);
        }
    };
    const auto follows = [&](int shape, int lead, int t) {
        switch (shape) {
        case 0:
            return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC);
        case 1:
            return in(t, 0x40, 0x7E) || in(t, 0xA1, 0xFE);
        case 2:
            return in(t, 0x41, 0x5A) || in(t, 0x61, 0x7A) || in(t, 0x81, 0xFE);
        default:
            return lead <= 0xD3 ? in(t, 0x41, 0x7E) || in(t, 0x81, 0xFE)
                                : in(t, 0x31, 0x7E) || in(t, 0x91, 0xFE);
        }
    };
    const auto p = reinterpret_cast<const unsigned char *>(data);
    for (int shape = 0; shape < 4; ++shape) {
        Shape &s = m_shapes[shape];
        for (qsizetype i = 0; i < size && s.valid; ++i) {
            // ASCII outside a character changes nothing: on to the next byte beyond it.
            if (s.lead < 0 && (i = nextHighByte(p, i, size)) == size)
                break;
            const int b = p[i];
            if (s.lead >= 0) {
                s.valid = follows(shape, s.lead, b);
                s.lead = -1;
            } else if (b >= 0x80) {
                if (leads(shape, b))
                    s.lead = b;
                else
                    s.valid = shape == 0 && in(b, 0xA1, 0xDF); // Shift_JIS's one-byte kana
            }
        }
    }
}

bool SecondByteShapes::anyPossible(bool atEnd) const
{
    for (const Shape &s : m_shapes) {
        if (s.valid && !(atEnd && s.lead >= 0))
            return true;
    }
    return false;
}

void EscapeScan::feed(const char *data, qsizetype size)
{
    // Where this block meets the last one, byte by byte; after that only at ESC.
    char joint[6];
    const qsizetype head = std::min<qsizetype>(size, 3);
    std::memcpy(joint, m_tail, size_t(m_tailSize));
    std::memcpy(joint + m_tailSize, data, size_t(head));
    for (qsizetype i = 0; i < m_tailSize; ++i)
        look(joint + i, m_tailSize + head - i);
    const char *p = data;
    const char *const end = data + size;
    while ((p = static_cast<const char *>(std::memchr(p, '\x1B', size_t(end - p))))) {
        look(p, end - p);
        ++p;
    }
    // The last bytes go round again with the next block, whose bytes they may need.
    m_tailSize = int(std::min<qsizetype>(size, 3));
    std::memcpy(m_tail, data + size - m_tailSize, size_t(m_tailSize));
    feedHz(data, size);
}

void EscapeScan::look(const char *p, qsizetype available)
{
    const auto at = [&](qsizetype i) { return i < available ? p[i] : '\0'; };
    if (p[0] != '\x1B' || at(1) != '$')
        return;
    const char set = at(2), next = at(3);
    if (set == '@' || set == 'B' || (set == '(' && next == 'D'))
        m_jp = true;
    else if (set == ')' && next == 'C')
        m_kr = true;
    else if (set == 'A' || (set == ')' && (next == 'A' || next == 'G' || next == 'E')) ||
             (set == '*' && next == 'H') || (set == '+' && next >= 'I' && next <= 'M'))
        m_cn = true;
}

// Outside a bracket only the ~ are looked at (~~ is a ~, ~ and a line end join two lines); inside
// one every byte, to the ~} that closes it.
void EscapeScan::feedHz(const char *data, qsizetype size)
{
    const auto isLetter = [](int b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        if (!m_inBracket && !m_tilde) {
            p = static_cast<const char *>(std::memchr(p, '~', size_t(end - p)));
            if (!p)
                return;
            m_tilde = true;
            ++p;
            continue;
        }
        const int b = static_cast<unsigned char>(*p++);
        if (m_tilde) {
            m_tilde = false;
            if (!m_inBracket) {
                if (b == '{') {
                    m_inBracket = true;
                    m_lead = -1;
                    m_bracketLetters = true;
                }
                continue;
            }
            if (b == '}' && m_lead < 0) {
                ++m_hz.brackets;
                m_hz.letterBrackets += m_bracketLetters;
            } else {
                m_hz.valid = false; // an escape inside a bracket, or a pair cut by ~}
            }
            m_inBracket = false;
            continue;
        }
        if (b == '~' && m_lead < 0) {
            m_tilde = true; // a ~ as a pair's second byte is a byte of the character
        } else if (b < 0x21 || b > 0x7E) {
            m_hz.valid = false; // a blank or a line end: no GB2312 pair
            m_inBracket = false;
        } else if (m_lead < 0) {
            m_lead = b;
        } else {
            ++m_hz.pairs;
            // Rows 1-3 (21-23) and 16-55 (30-57), each byte less 80.
            m_hz.commonPairs += (m_lead <= 0x23) || (m_lead >= 0x30 && m_lead <= 0x57);
            m_bracketLetters = m_bracketLetters && isLetter(m_lead) && isLetter(b);
            m_lead = -1;
        }
    }
}

QByteArray EscapeScan::encoding() const
{
    if (m_jp)
        return QByteArray(encodings::iso2022Jp);
    if (m_kr)
        return QByteArray(encodings::iso2022Kr);
    if (m_cn)
        return QByteArray(encodings::iso2022Cn);
    return QByteArray();
}

bool looksLikeUtf16(const char *data, qsizetype size)
{
    const auto p = reinterpret_cast<const unsigned char *>(data);
    const qsizetype units = size / 2;
    qsizetype nulFirst = 0, nulSecond = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const bool first = p[2 * i] == 0, second = p[2 * i + 1] == 0;
        if (first && second)
            return false; // a NUL character: no text
        nulFirst += first;
        nulSecond += second;
    }
    const qsizetype nuls = nulFirst + nulSecond;
    if (nuls < 2 || std::max(nulFirst, nulSecond) * 5 < nuls * 4)
        return false;
    const bool littleEndian = nulSecond > nulFirst; // Latin text has its zero high byte second
    bool highSurrogateLast = false;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = littleEndian ? char16_t(p[2 * i] | p[2 * i + 1] << 8)
                                        : char16_t(p[2 * i] << 8 | p[2 * i + 1]);
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (low != highSurrogateLast)
            return false;
        highSurrogateLast = u >= 0xD800 && u <= 0xDBFF;
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0xFFFE ||
            u == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace zembrit
