/*
 * Feeds data piece by piece to one of two hashes, chosen at construction, and gives the digest as
 * raw bytes. Whether fast is set decides the branch in add, reset and result, so exactly one of
 * fast and earlier may be filled. Where the AVX2 build exists and the processor has it, add and
 * result pass the same XXH3 state to that build instead. A moved-from object has no state left and
 * can only be assigned to or destroyed.
 */
#include "core/files/contentdigest.h"

#include "core/files/contentdigest_avx2.h"

#include <QCryptographicHash>

// The hash compiled in from its header alone, here only: no library to find or ship (the
// Windows build cross-compiles the same header).
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <optional>

namespace zembrit
{

namespace
{
// XXH3_createState allocates with its own alignment, so plain delete would be wrong here.
struct FreeState {
    void operator()(XXH3_state_t *state) const { XXH3_freeState(state); }
};

bool withAvx2()
{
#ifdef ZEMBRIT_XXH3_AVX2
    // Asked once, so add and result on one state agree.
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
#else
    return false;
#endif
}
} // namespace

struct ContentDigest::State {
    Kind kind;
    std::unique_ptr<XXH3_state_t, FreeState> fast;
    std::optional<QCryptographicHash> earlier;
};

ContentDigest::ContentDigest(Kind kind) : m_state(std::make_unique<State>())
{
    m_state->kind = kind;
    if (kind == Kind::Fast) {
        m_state->fast.reset(XXH3_createState());
        // A null here would send reset() to the empty earlier.
        Q_CHECK_PTR(m_state->fast.get());
    } else {
        m_state->earlier.emplace(QCryptographicHash::Blake2b_256);
    }
    // A new XXH3 state must be reset before its first update.
    reset();
}

// Defaulted here, where State is complete, as unique_ptr needs to delete it.
ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest &&) noexcept = default;
ContentDigest &ContentDigest::operator=(ContentDigest &&) noexcept = default;

qsizetype ContentDigest::size(Kind kind)
{
    // 16 bytes for XXH3-128, and 256 / 8 = 32 for BLAKE2b-256.
    return kind == Kind::Fast ? qsizetype(sizeof(XXH128_canonical_t)) : 32;
}

void ContentDigest::add(const char *data, qsizetype size)
{
#ifdef ZEMBRIT_XXH3_AVX2
    if (m_state->fast && withAvx2()) {
        xxh3avx2::update(m_state->fast.get(), data, size_t(size));
        return;
    }
#endif
    if (m_state->fast)
        XXH3_128bits_update(m_state->fast.get(), data, size_t(size));
    else
        m_state->earlier->addData(QByteArrayView(data, size));
}

void ContentDigest::reset()
{
    if (m_state->fast)
        XXH3_128bits_reset(m_state->fast.get());
    else
        m_state->earlier->reset();
}

QByteArray ContentDigest::result() const
{
    if (!m_state->fast)
        return m_state->earlier->result();
        // The canonical form: the same bytes on every processor.
#ifdef ZEMBRIT_XXH3_AVX2
    if (withAvx2()) {
        unsigned char digest[16];
        xxh3avx2::digest(m_state->fast.get(), digest);
        return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
    }
#endif
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state->fast.get()));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest);
}

QByteArray ContentDigest::of(const QByteArray &data, Kind kind)
{
    ContentDigest digest(kind);
    digest.add(data.constData(), data.size());
    return digest.result();
}

} // namespace zembrit
