// The check by table lookups: for each byte, what its high nibble, the previous byte's high and
// low nibbles say may be wrong with the pair, one bit a kind of fault; a pair is wrong where all
// three lookups share a bit, except that a continuation two or three bytes after a lead of three
// or four bytes is what the lead asks for. After Keiser and Lemire, "Validating UTF-8 in less
// than one instruction per byte" (2021).
#include "core/text/utf8valid.h"

#include "core/platform/utf8.h"

#include <cstring>

#if defined(ZEMBRIT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEMBRIT_UTF8_LOOKUP 1
#endif

namespace zembrit::utf8
{

namespace
{

#ifdef ZEMBRIT_UTF8_LOOKUP

// The kinds of fault, by the pair of bytes they show in.
constexpr char tooShort = 1 << 0;     // a lead, then no continuation
constexpr char tooLong = 1 << 1;      // ASCII, then a continuation
constexpr char overlong3 = 1 << 2;    // E0 80-9F
constexpr char tooLarge = 1 << 3;     // F4 90-BF, F5-FF
constexpr char surrogate = 1 << 4;    // ED A0-BF
constexpr char overlong2 = 1 << 5;    // C0, C1
constexpr char tooLarge1000 = 1 << 6; // F5-FF 80-8F
constexpr char overlong4 = 1 << 6;    // F0 80-8F
constexpr char twoContinuations = char(1 << 7);
constexpr char carried = tooShort | tooLong | twoContinuations;

struct Lookup {
    // By the previous byte's high nibble, its low one, and this byte's high one.
    __m128i previousHigh;
    __m128i previousLow;
    __m128i thisHigh;
    __m128i previous = _mm_setzero_si128();
    __m128i unfinished = _mm_setzero_si128(); // a sequence the last block left unfinished
    __m128i error = _mm_setzero_si128();
    // Bytes beyond ASCII, counted in each byte lane and added up before a lane can overflow.
    __m128i highCounts = _mm_setzero_si128();
    int stepsCounted = 0;
    qint64 multibyteBytes = 0;

    void addUpCounts()
    {
        const __m128i sums = _mm_sad_epu8(highCounts, _mm_setzero_si128());
        multibyteBytes += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_srli_si128(sums, 8));
        highCounts = _mm_setzero_si128();
        stepsCounted = 0;
    }

    Lookup()
    {
        previousHigh =
            _mm_setr_epi8(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                          twoContinuations, twoContinuations, twoContinuations, twoContinuations,
                          tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate,
                          tooShort | tooLarge | tooLarge1000 | overlong4);
        constexpr char large = carried | tooLarge | tooLarge1000;
        previousLow =
            _mm_setr_epi8(carried | overlong3 | overlong2 | overlong4, carried | overlong2, carried,
                          carried, carried | tooLarge, large, large, large, large, large, large,
                          large, large, large | surrogate, large, large);
        constexpr char continuation80 =
            tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4;
        constexpr char continuation90 =
            tooLong | overlong2 | twoContinuations | overlong3 | tooLarge;
        constexpr char continuationA0 =
            tooLong | overlong2 | twoContinuations | surrogate | tooLarge;
        thisHigh = _mm_setr_epi8(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
                                 tooShort, tooShort, continuation80, continuation90, continuationA0,
                                 continuationA0, tooShort, tooShort, tooShort, tooShort);
    }

    bool failed() const
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF;
    }

    __attribute__((target("ssse3"))) void step(__m128i input)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i nibble = _mm_set1_epi8(0x0F);
        error = _mm_or_si128(error, _mm_cmpeq_epi8(input, zero)); // a NUL
        const int high = _mm_movemask_epi8(input);
        if (high == 0) {
            error = _mm_or_si128(error, unfinished);
            unfinished = zero;
            previous = input;
            return;
        }
        highCounts = _mm_sub_epi8(highCounts, _mm_cmplt_epi8(input, zero));
        if (++stepsCounted == 255)
            addUpCounts();
        const __m128i previous1 = _mm_alignr_epi8(input, previous, 15);
        const __m128i faults = _mm_and_si128(
            _mm_and_si128(
                _mm_shuffle_epi8(previousHigh, _mm_and_si128(_mm_srli_epi16(previous1, 4), nibble)),
                _mm_shuffle_epi8(previousLow, _mm_and_si128(previous1, nibble))),
            _mm_shuffle_epi8(thisHigh, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
        // Bytes two after a lead of three or more, or three after one of four: continuations
        // asked for, which the pair alone takes for two continuations in a row.
        const __m128i third =
            _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14), _mm_set1_epi8(char(0xE0 - 0x80)));
        const __m128i fourth =
            _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13), _mm_set1_epi8(char(0xF0 - 0x80)));
        const __m128i asked = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
        error = _mm_or_si128(error, _mm_xor_si128(asked, faults));
        // What the block's last three bytes leave unfinished: a lead of two bytes in the last
        // one, of three in the last two, of four in the last three.
        const __m128i finished = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
        unfinished = _mm_subs_epu8(input, finished);
        previous = input;
    }
};

__attribute__((target("ssse3"))) bool lookUp(const unsigned char *p, const unsigned char *stop,
                                             qint64 &multibyteBytes)
{
    Lookup lookup;
    for (int steps = 1; stop - p >= 16; p += 16, ++steps) {
        lookup.step(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        if (steps % 4 == 0 && lookup.failed())
            return false; // a file in a legacy encoding: no need to look on
    }
    if (p < stop) {
        unsigned char last[16];
        std::memset(last, ' ', sizeof last); // ASCII, which ends nothing and starts nothing
        std::memcpy(last, p, size_t(stop - p));
        lookup.step(_mm_loadu_si128(reinterpret_cast<const __m128i *>(last)));
    }
    lookup.error = _mm_or_si128(lookup.error, lookup.unfinished);
    lookup.addUpCounts();
    multibyteBytes = lookup.multibyteBytes;
    return !lookup.failed();
}

// The same checks thirty-two bytes a step, where the processor has AVX2: the tables are looked
// up within each half of the register, so each holds its sixteen entries twice.
struct Lookup32 {
    __m256i previousHigh;
    __m256i previousLow;
    __m256i thisHigh;
    __m256i previous;
    __m256i unfinished;
    __m256i error;
    __m256i highCounts;
    int stepsCounted = 0;
    qint64 multibyteBytes = 0;

    __attribute__((target("avx2"))) explicit Lookup32(const Lookup &narrow)
    {
        previousHigh = _mm256_broadcastsi128_si256(narrow.previousHigh);
        previousLow = _mm256_broadcastsi128_si256(narrow.previousLow);
        thisHigh = _mm256_broadcastsi128_si256(narrow.thisHigh);
        previous = unfinished = error = highCounts = _mm256_setzero_si256();
    }

    __attribute__((target("avx2"))) void addUpCounts()
    {
        const __m256i sums = _mm256_sad_epu8(highCounts, _mm256_setzero_si256());
        const __m128i pairs =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        multibyteBytes += _mm_cvtsi128_si64(pairs) + _mm_cvtsi128_si64(_mm_srli_si128(pairs, 8));
        highCounts = _mm256_setzero_si256();
        stepsCounted = 0;
    }

    __attribute__((target("avx2"))) bool failed() const
    {
        return !_mm256_testz_si256(error, error);
    }

    __attribute__((target("avx2"))) void step(__m256i input)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        error = _mm256_or_si256(error, _mm256_cmpeq_epi8(input, zero)); // a NUL
        if (_mm256_movemask_epi8(input) == 0) {
            error = _mm256_or_si256(error, unfinished);
            unfinished = zero;
            previous = input;
            return;
        }
        highCounts = _mm256_sub_epi8(highCounts, _mm256_cmpgt_epi8(zero, input));
        if (++stepsCounted == 255)
            addUpCounts();
        // The bytes before each: the previous step's high half, then this one's low half.
        const __m256i before = _mm256_permute2x128_si256(previous, input, 0x21);
        const __m256i previous1 = _mm256_alignr_epi8(input, before, 15);
        const __m256i faults = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(previousHigh,
                                    _mm256_and_si256(_mm256_srli_epi16(previous1, 4), nibble)),
                _mm256_shuffle_epi8(previousLow, _mm256_and_si256(previous1, nibble))),
            _mm256_shuffle_epi8(thisHigh, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
        const __m256i third = _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 14),
                                               _mm256_set1_epi8(char(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 13),
                                                _mm256_set1_epi8(char(0xF0 - 0x80)));
        const __m256i asked =
            _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(asked, faults));
        const __m256i finished = _mm256_setr_epi8(
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
            -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
        unfinished = _mm256_subs_epu8(input, finished);
        previous = input;
    }
};

__attribute__((target("avx2"))) bool lookUp32(const unsigned char *p, const unsigned char *stop,
                                              qint64 &multibyteBytes)
{
    Lookup32 lookup{Lookup()};
    for (int steps = 1; stop - p >= 32; p += 32, ++steps) {
        lookup.step(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        if (steps % 2 == 0 && lookup.failed())
            return false; // a file in a legacy encoding: no need to look on
    }
    if (p < stop) {
        unsigned char last[32];
        std::memset(last, ' ', sizeof last); // ASCII, which ends nothing and starts nothing
        std::memcpy(last, p, size_t(stop - p));
        lookup.step(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(last)));
    }
    lookup.error = _mm256_or_si256(lookup.error, lookup.unfinished);
    lookup.addUpCounts();
    multibyteBytes = lookup.multibyteBytes;
    return !lookup.failed();
}

bool canLookUp32()
{
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}

bool canLookUp()
{
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}

#endif

// The bytes of a sequence cut off by end, if it is the start of a valid one: left out.
// -1 where the last bytes start nothing valid.
qsizetype cutOff(const unsigned char *from, const unsigned char *stop)
{
    for (qsizetype back = 1; back <= 3 && back <= stop - from; ++back) {
        const unsigned char b = stop[-back];
        if (b < 0x80)
            return 0;
        if (isContinuation(b))
            continue;
        const Lead l = lead(b);
        if (l.length == 0)
            return -1;
        if (l.length <= back)
            return 0;
        return mayGoOnPastEnd(stop - back, stop, l) ? back : -1;
    }
    return 0;
}

} // namespace

bool canCheckValid()
{
#ifdef ZEMBRIT_UTF8_LOOKUP
    return canLookUp();
#else
    return false;
#endif
}

std::optional<ValidBytes> checkValid(const char *from, const char *end, bool atEnd)
{
#ifdef ZEMBRIT_UTF8_LOOKUP
    if (!canLookUp())
        return std::nullopt;
    const auto p = reinterpret_cast<const unsigned char *>(from);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    ValidBytes valid;
    if (!atEnd) {
        valid.cut = cutOff(p, stop);
        if (valid.cut < 0)
            return std::nullopt;
    }
    if (canLookUp32() ? !lookUp32(p, stop - valid.cut, valid.multibyteBytes)
                      : !lookUp(p, stop - valid.cut, valid.multibyteBytes))
        return std::nullopt;
    return valid;
#else
    Q_UNUSED(from);
    Q_UNUSED(end);
    Q_UNUSED(atEnd);
    return std::nullopt;
#endif
}

} // namespace zembrit::utf8
