#include "core/replace/bytecheck.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZEMBRIT_SSE2 1
#endif

namespace zembrit
{

namespace
{
bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}
} // namespace

qsizetype tallyBytes(const char *from, const char *end, bool atEnd, ByteTally &tally)
{
    auto p = reinterpret_cast<const unsigned char *>(from);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    while (p < stop) {
#ifdef ZEMBRIT_SSE2
        // Plain ASCII without NUL, sixteen bytes at a time: most text is nothing else.
        const __m128i zero = _mm_setzero_si128();
        while (stop - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned mask =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
            if (mask != 0) {
                p += std::countr_zero(mask); // straight to the byte that needs a look
                break;
            }
            p += 16;
        }
        if (p >= stop)
            break;
#endif
        const unsigned char b = *p;
        if (b == 0) {
            tally.hasNul = true; // outranks everything else: nothing more to learn
            return 0;
        }
        if (b < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // past U+10FFFF
        }
        if (length > 0 && stop - p < length && !atEnd) {
            // Cut off by the block's end, unless what is there already rules it out.
            bool couldGoOn = stop - p < 2 || (p[1] >= low && p[1] <= high);
            for (const unsigned char *q = p + 2; q < stop; ++q)
                couldGoOn = couldGoOn && isContinuation(*q);
            if (couldGoOn)
                return stop - p;
        }
        if (length == 0 || stop - p < length || p[1] < low || p[1] > high) {
            ++tally.invalidBytes;
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 2; i < length; ++i)
            ok = ok && isContinuation(p[i]);
        if (!ok) {
            ++tally.invalidBytes;
            ++p;
            continue;
        }
        tally.multibyteBytes += length;
        p += length;
    }
    return 0;
}

} // namespace zembrit
