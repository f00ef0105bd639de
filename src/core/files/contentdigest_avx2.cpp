#include "core/files/contentdigest_avx2.h"

#ifdef ZEMBRIT_XXH3_AVX2
// What xxhash.h includes, first, compiled for every processor: only the hash's own functions,
// all of them static, are compiled for AVX2 below.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>
#define XXH_INLINE_ALL
// The header picks its vector code from what the whole build may use (__AVX2__), not from the
// target above: without this it compiled its SSE2 form here a second time.
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

namespace zembrit::xxh3avx2
{

void update(void *state, const void *data, std::size_t size)
{
    XXH3_128bits_update(static_cast<XXH3_state_t *>(state), data, size);
}

void digest(const void *state, unsigned char (&out)[16])
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical,
                             XXH3_128bits_digest(static_cast<const XXH3_state_t *>(state)));
    std::memcpy(out, canonical.digest, sizeof out);
}

} // namespace zembrit::xxh3avx2

#pragma GCC pop_options
#endif
