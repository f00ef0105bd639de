#pragma once
// XXH3 compiled a second time for processors with AVX2 (contentdigest_avx2.cpp), twice as fast
// as its SSE2 form: contentdigest.cpp chooses it at run time. The state is the one
// contentdigest.cpp made and reset.
#include <cstddef>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBRIT_XXH3_AVX2 1

namespace zembrit::xxh3avx2
{
void update(void *state, const void *data, std::size_t size);
// The 128-bit digest in its canonical form.
void digest(const void *state, unsigned char (&out)[16]);
} // namespace zembrit::xxh3avx2
#endif
