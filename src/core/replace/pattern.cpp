// The case-blind search, on UTF-8 bytes: a scan for the first bytes a match can begin with
// (sixteen bytes at a time where the processor allows), then a look at each candidate.
#include "core/replace/pattern.h"

#include "core/platform/utf8.h"

#include <QChar>
#include <QList>

#include <bit>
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
        const int length = utf8::decode(p, stop, c);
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
        // The bytes of a set, sixteen at a time. An ASCII letter's two cases differ only in the
        // 0x20 bit, so a set of just those two is one compare with that bit set; otherwise
        // unused slots repeat the first byte, so every block costs the same compares.
        struct ByteSet {
            __m128i bytes[4];
            bool letterCases;
        };
        const auto setOf = [](const std::array<unsigned char, 4> &leads, int count) {
            ByteSet set;
            set.letterCases = count == 2 && (leads[0] ^ leads[1]) == 0x20 &&
                              ((leads[0] | 0x20) >= 'a' && (leads[0] | 0x20) <= 'z');
            for (int i = 0; i < 4; ++i)
                set.bytes[i] = _mm_set1_epi8(static_cast<char>(leads[i < count ? i : 0]));
            if (set.letterCases) {
                set.bytes[0] = _mm_set1_epi8(static_cast<char>(leads[0] | 0x20));
                set.bytes[1] = _mm_set1_epi8(0x20);
            }
            return set;
        };
        const ByteSet lead = setOf(m_leads, m_leadCount);
        // The second sift: the last code point where it sits at a known distance, else the
        // second; each step loads sixteen bytes at p and at that distance.
        const ByteSet sift = m_siftLast ? setOf(m_lastLeads, m_lastLeadCount)
                                        : setOf(m_secondLeads, m_secondLeadCount);
        const qsizetype siftAt = m_siftLast ? m_lastOffset : 1;
        const auto load = [](const char *at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        };
        // The loop in the shape the sets ask for, chosen once, not at every step.
        const auto scan = [&](auto leadCases, auto sifting, auto siftCases) -> const char * {
            const auto has = [](__m128i v, const ByteSet &set, auto cases) {
                if constexpr (decltype(cases)::value) {
                    return _mm_cmpeq_epi8(_mm_or_si128(v, set.bytes[1]), set.bytes[0]);
                } else {
                    const __m128i *b = set.bytes;
                    return _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, b[0]), _mm_cmpeq_epi8(v, b[1])),
                        _mm_or_si128(_mm_cmpeq_epi8(v, b[2]), _mm_cmpeq_epi8(v, b[3])));
                }
            };
            for (; end - p >= 16 + siftAt; p += 16) {
                __m128i hit = has(load(p), lead, leadCases);
                if constexpr (decltype(sifting)::value)
                    hit = _mm_and_si128(hit, has(load(p + siftAt), sift, siftCases));
                for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
                    const char *at = p + std::countr_zero(mask);
                    if (const char *after = matchAt(at, end)) {
                        matchEnd = after;
                        return at;
                    }
                }
            }
            return nullptr;
        };
        using Yes = std::true_type;
        using No = std::false_type;
        const bool sifting = m_siftLast || m_siftSecond;
        const char *found;
        if (lead.letterCases && sifting && sift.letterCases)
            found = scan(Yes(), Yes(), Yes());
        else if (lead.letterCases && sifting)
            found = scan(Yes(), Yes(), No());
        else if (lead.letterCases)
            found = scan(Yes(), No(), No());
        else if (sifting && sift.letterCases)
            found = scan(No(), Yes(), Yes());
        else if (sifting)
            found = scan(No(), Yes(), No());
        else
            found = scan(No(), No(), No());
        if (found)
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
