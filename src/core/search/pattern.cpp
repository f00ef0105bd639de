// The case-blind search, on UTF-8 bytes: a scan for the first bytes a match can begin with
// (sixteen bytes at a time where the processor allows), then a look at each candidate.
#include "core/search/pattern.h"

#include "core/platform/utf8.h"

#if defined(ZEMBRIT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <QChar>
#include <QList>

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace zembrit
{

namespace
{

// Every code point whose fold is not itself, with its fold: found once, by one walk of the
// planes that have case (a few thousand code points), and shared by every pattern and thread of
// the process.
const std::vector<std::pair<char32_t, char32_t>> &foldsToOthers()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> found;
        for (char32_t c = 0; c <= lastWithCase; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (const char32_t folded = foldCase(c); folded != c)
                found.emplace_back(c, folded);
        }
        return found;
    }();
    return table;
}

void collectLeads(char32_t folded, std::array<bool, 256> &isLead,
                  std::array<unsigned char, 4> &leads, int &count)
{
    const auto add = [&](char32_t c) {
        unsigned char bytes[4];
        utf8::encode(c, bytes);
        if (!isLead[bytes[0]]) {
            isLead[bytes[0]] = true;
            if (count < int(leads.size()))
                leads[count] = bytes[0];
            ++count;
        }
    };
    if (foldCase(folded) == folded)
        add(folded);
    for (const auto &[c, itsFold] : foldsToOthers()) {
        if (itsFold == folded)
            add(c);
    }
}

// A set of up to four first bytes. An ASCII letter's two cases differ only in the 0x20 bit, so a
// set of just those two is one compare with that bit set; otherwise unused slots repeat the first
// byte, so every step costs the same compares.
CaseBlindPattern::ByteSet setOf(const std::array<unsigned char, 4> &leads, int count)
{
    CaseBlindPattern::ByteSet set;
    set.letterCases = count == 2 && (leads[0] ^ leads[1]) == 0x20 &&
                      ((leads[0] | 0x20) >= 'a' && (leads[0] | 0x20) <= 'z');
    for (int i = 0; i < 4; ++i)
        set.bytes[size_t(i)] = leads[size_t(i < count ? i : 0)];
    if (set.letterCases) {
        set.bytes[0] = leads[0] | 0x20;
        set.bytes[1] = 0x20;
    }
    return set;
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
        for (const auto &[c, folded] : foldsToOthers()) {
            if (c >= 0x80 && folded < 0x80)
                found[folded] = true;
        }
        return found;
    }();
    return table;
}

CaseBlindPattern::CaseBlindPattern(const QString &findText, const QString &replacementText)
    : m_findText(findText), m_replacement(replacementText.toUtf8())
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
    // what the scan looks for.
    collectLeads(m_folded[0], m_isLead, m_leads, m_leadCount);
    bool firstIsAscii = true;
    for (int b = 0x80; b < 0x100; ++b)
        firstIsAscii = firstIsAscii && !m_isLead[b];
    if (m_folded.size() > 1 && firstIsAscii) {
        collectLeads(m_folded[1], m_isSecondLead, m_secondLeads, m_secondLeadCount);
        m_siftSecond = m_secondLeadCount <= int(m_secondLeads.size());
    }
    // Where every code point before the last is one byte long in all its forms, the last one
    // starts at a known distance: candidates are sifted on it too ("wi" begins a word every
    // few lines; "wi" with a "t" four bytes on, seldom).
    bool prefixOneByte = m_folded.size() >= 3;
    for (size_t i = 0; prefixOneByte && i + 1 < m_folded.size(); ++i) {
        std::array<bool, 256> isLead{};
        std::array<unsigned char, 4> leads{};
        int count = 0;
        collectLeads(m_folded[i], isLead, leads, count);
        for (int b = 0x80; b < 0x100; ++b)
            prefixOneByte = prefixOneByte && !isLead[b];
    }
    if (prefixOneByte && m_siftSecond) {
        std::array<bool, 256> isLead{};
        collectLeads(m_folded.back(), isLead, m_lastLeads, m_lastLeadCount);
        m_lastOffset = qsizetype(m_folded.size()) - 1;
        m_siftLast = m_lastLeadCount <= int(m_lastLeads.size());
    }
    m_leadSet = setOf(m_leads, m_leadCount);
    // The second sift: the last code point where it sits at a known distance, else the second.
    m_siftSet =
        m_siftLast ? setOf(m_lastLeads, m_lastLeadCount) : setOf(m_secondLeads, m_secondLeadCount);
    if (m_asciiOnly) {
        for (char32_t c : m_folded)
            m_asciiFolded.append(char(c));
        for (qsizetype at = 0; at < m_asciiFolded.size(); at += 8) {
            unsigned char folded[8] = {}, caseBits[8] = {}, used[8] = {};
            for (qsizetype i = 0; i < 8 && at + i < m_asciiFolded.size(); ++i) {
                folded[i] = static_cast<unsigned char>(m_asciiFolded[at + i]);
                caseBits[i] = folded[i] >= 'a' && folded[i] <= 'z' ? 0x20 : 0;
                used[i] = 0xFF;
            }
            quint64 word;
            std::memcpy(&word, folded, 8);
            m_asciiWords.push_back(word);
            std::memcpy(&word, caseBits, 8);
            m_asciiCaseBits.push_back(word);
            std::memcpy(&word, used, 8);
            m_asciiUsedBytes.push_back(word);
        }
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
    // Every match ASCII: a byte beyond ASCII in the text begins a code point that folds like
    // none of the find text's, so the bytes tell without decoding.
    if (m_asciiOnly) {
        const qsizetype length = m_asciiFolded.size();
        if (end - at < length)
            return nullptr;
        // A word at a time where the text goes on that far: a letter's two cases differ in
        // 0x20 alone, and no byte beyond ASCII becomes ASCII with that bit set.
        if (const size_t words = m_asciiWords.size(); end - at >= qsizetype(words * 8)) {
            for (size_t i = 0; i < words; ++i) {
                quint64 word;
                std::memcpy(&word, at + i * 8, 8);
                if (((word | m_asciiCaseBits[i]) & m_asciiUsedBytes[i]) != m_asciiWords[i])
                    return nullptr;
            }
            return at + length;
        }
        for (qsizetype i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(at[i]);
            if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != static_cast<unsigned char>(m_asciiFolded[i]))
                return nullptr;
        }
        return at + length;
    }
    auto p = reinterpret_cast<const unsigned char *>(at);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    for (char32_t wanted : m_folded) {
        if (p >= stop)
            return nullptr;
        char32_t c;
        const int length = utf8::decode(p, stop, c);
        if (length == 0 || foldCase(c) != wanted)
            return nullptr;
        p += length;
    }
    return reinterpret_cast<const char *>(p);
}

namespace
{

#ifdef ZEMBRIT_SSE2
using ByteSet = CaseBlindPattern::ByteSet;

// The candidates, sixteen bytes a step: those whose first byte is in lead and, when sifting, whose
// byte siftAt on is in sift; each handed to check, which returns its match or null. Leaves p
// where the steps ended.
template <bool LeadCases, bool Sifting, bool SiftCases, typename Check>
const char *scan16(const ByteSet &lead, const ByteSet &sift, qsizetype siftAt, const char *&p,
                   const char *end, const Check &check)
{
    const auto vectors = [](const ByteSet &set, __m128i *v) {
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_set1_epi8(static_cast<char>(set.bytes[i]));
    };
    __m128i l[4], s[4];
    vectors(lead, l);
    vectors(sift, s);
    const auto has = [](__m128i v, const __m128i *b, auto cases) {
        if constexpr (decltype(cases)::value)
            return _mm_cmpeq_epi8(_mm_or_si128(v, b[1]), b[0]);
        else
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b[0]), _mm_cmpeq_epi8(v, b[1])),
                                _mm_or_si128(_mm_cmpeq_epi8(v, b[2]), _mm_cmpeq_epi8(v, b[3])));
    };
    for (; end - p >= 16 + siftAt; p += 16) {
        __m128i hit = has(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), l,
                          std::bool_constant<LeadCases>());
        if constexpr (Sifting)
            hit = _mm_and_si128(hit,
                                has(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + siftAt)),
                                    s, std::bool_constant<SiftCases>()));
        for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
            if (const char *found = check(p + std::countr_zero(mask)))
                return found;
        }
    }
    return nullptr;
}

#if defined(__GNUC__) || defined(__clang__)
#define ZEMBRIT_AVX2_SEARCH 1

template <bool Cases>
__attribute__((target("avx2"))) inline __m256i has32(__m256i v, const __m256i *b)
{
    if constexpr (Cases)
        return _mm256_cmpeq_epi8(_mm256_or_si256(v, b[1]), b[0]);
    else
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, b[0]), _mm256_cmpeq_epi8(v, b[1])),
            _mm256_or_si256(_mm256_cmpeq_epi8(v, b[2]), _mm256_cmpeq_epi8(v, b[3])));
}

// The same, thirty-two bytes a step, where the processor has AVX2: the search is a quarter of a
// run's work on files without a match.
template <bool LeadCases, bool Sifting, bool SiftCases, typename Check>
__attribute__((target("avx2"))) const char *scan32(const ByteSet &lead, const ByteSet &sift,
                                                   qsizetype siftAt, const char *&p,
                                                   const char *end, const Check &check)
{
    __m256i l[4], s[4];
    for (int i = 0; i < 4; ++i) {
        l[i] = _mm256_set1_epi8(static_cast<char>(lead.bytes[i]));
        s[i] = _mm256_set1_epi8(static_cast<char>(sift.bytes[i]));
    }
    for (; end - p >= 32 + siftAt; p += 32) {
        __m256i hit = has32<LeadCases>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), l);
        if constexpr (Sifting)
            hit = _mm256_and_si256(
                hit, has32<SiftCases>(
                         _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + siftAt)), s));
        for (auto mask = unsigned(_mm256_movemask_epi8(hit)); mask; mask &= mask - 1) {
            if (const char *found = check(p + std::countr_zero(mask)))
                return found;
        }
    }
    return nullptr;
}

bool canScan32()
{
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}
#endif

// The scans in the shape the sets ask for, chosen once, not at every step: thirty-two bytes a
// step where the processor allows, then sixteen.
template <bool LeadCases, bool Sifting, bool SiftCases, typename Check>
const char *scanShaped(const ByteSet &lead, const ByteSet &sift, qsizetype siftAt, const char *&p,
                       const char *end, const Check &check)
{
#ifdef ZEMBRIT_AVX2_SEARCH
    if (canScan32()) {
        if (const char *found =
                scan32<LeadCases, Sifting, SiftCases>(lead, sift, siftAt, p, end, check))
            return found;
    }
#endif
    return scan16<LeadCases, Sifting, SiftCases>(lead, sift, siftAt, p, end, check);
}

template <typename Check>
const char *scan(const ByteSet &lead, bool sifting, const ByteSet &sift, qsizetype siftAt,
                 const char *&p, const char *end, const Check &check)
{
    if (lead.letterCases && sifting && sift.letterCases)
        return scanShaped<true, true, true>(lead, sift, siftAt, p, end, check);
    if (lead.letterCases && sifting)
        return scanShaped<true, true, false>(lead, sift, siftAt, p, end, check);
    if (lead.letterCases)
        return scanShaped<true, false, false>(lead, sift, siftAt, p, end, check);
    if (sifting && sift.letterCases)
        return scanShaped<false, true, true>(lead, sift, siftAt, p, end, check);
    if (sifting)
        return scanShaped<false, true, false>(lead, sift, siftAt, p, end, check);
    return scanShaped<false, false, false>(lead, sift, siftAt, p, end, check);
}
#endif

} // namespace

const char *CaseBlindPattern::find(const char *from, const char *end, const char *&matchEnd) const
{
    if (m_folded.empty())
        return end;
    const char *p = from;
#ifdef ZEMBRIT_SSE2
    if (m_leadCount <= int(m_leads.size())) {
        const qsizetype siftAt = m_siftLast ? m_lastOffset : 1;
        const auto check = [&](const char *at) -> const char * {
            const char *after = matchAt(at, end);
            if (after)
                matchEnd = after;
            return after ? at : nullptr;
        };
        if (const char *found =
                scan(m_leadSet, m_siftLast || m_siftSecond, m_siftSet, siftAt, p, end, check))
            return found;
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

} // namespace zembrit
