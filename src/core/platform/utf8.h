#pragma once
// UTF-8 by hand, written once for the byte scanners that cannot afford a QString: which bytes
// continue a character, what a lead byte asks of the bytes after it, one code point each way,
// and whether sixteen bytes at a time can be looked at (SSE2).
#include <QtGlobal>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZEMBRIT_SSE2 1
#endif

#include <bit>

namespace zembrit::utf8
{

constexpr bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// What a valid sequence that starts with this byte is: its length and the range its second
// byte must be in (the shortest form only, no surrogate, nothing past U+10FFFF). Length 1 for
// ASCII, 0 for a byte that starts none.
struct Lead {
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

constexpr Lead lead(unsigned char b)
{
    using byte = unsigned char;
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2};
    if (b >= 0xE0 && b <= 0xEF) // E0: no shorter form; ED: no surrogate
        return {3, byte(b == 0xE0 ? 0xA0 : 0x80), byte(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4) // F0: no shorter form; F4: nothing past U+10FFFF
        return {4, byte(b == 0xF0 ? 0x90 : 0x80), byte(b == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// Whether the bytes from p to stop, cut off there, may begin the sequence that p's lead asks
// for: its second byte in range, a continuation after it.
inline bool mayGoOnPastEnd(const unsigned char *p, const unsigned char *stop, const Lead &l)
{
    bool couldGoOn = stop - p < 2 || (p[1] >= l.low && p[1] <= l.high);
    for (const unsigned char *q = p + 2; q < stop; ++q)
        couldGoOn = couldGoOn && isContinuation(*q);
    return couldGoOn;
}

// The first byte from p on that is beyond ASCII (or, with stopAtNul, a NUL), or end: text is
// mostly ASCII, markup and Chinese alike, and sixteen bytes at a time pass it by.
inline const unsigned char *skipAscii(const unsigned char *p, const unsigned char *end,
                                      bool stopAtNul = false)
{
#ifdef ZEMBRIT_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (stopAtNul)
            v = _mm_or_si128(v, _mm_cmpeq_epi8(v, zero));
        if (const int mask = _mm_movemask_epi8(v); mask != 0)
            return p + std::countr_zero(unsigned(mask));
    }
#endif
    while (p < end && *p < 0x80 && !(stopAtNul && *p == 0))
        ++p;
    return p;
}

// The bytes of one code point; returns how many.
inline int encode(char32_t c, unsigned char *out)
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

// One code point of valid UTF-8; returns the bytes it took, 0 when it runs past end.
inline int decode(const unsigned char *p, const unsigned char *end, char32_t &c)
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

} // namespace zembrit::utf8
