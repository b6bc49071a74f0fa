// The CR squeezer thirty-two bytes at a time: the one of cpupaths (cpu.h)
// where the processor has AVX2.
#include <cstddef>
#include <cstring>

#include "bytes/cpu.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>

namespace quornel {

namespace {

// Thirty-two bytes at a time, as dropcr16() goes sixteen: fewer
// instructions a byte on the reading thread (bench/README.md). Only
// called where the processor has AVX2.
[[QUORNEL_AVX2_STEP]] inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[QUORNEL_AVX2_STEP]] inline void store32(char* p, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}
[[QUORNEL_AVX2_STEP]] inline unsigned crsof(__m256i x) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r'))));
}
// Up to the first CR of block `x` at `from`; the whole block is stored
// only once thirty-two CRs have gone, so that it reaches no byte still to
// be read.
[[QUORNEL_AVX2_STEP]] inline void uptocr32(char*& to, char*& from, __m256i x, unsigned cr) {
  const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
  if (from - to >= 32) {
    store32(to, x);
  } else {
    std::memmove(to, from, k);
  }
  to += k;
  from += k + 1;
}
// One block of thirty-two: whole when it holds no CR, else up to its
// first CR.
[[QUORNEL_AVX2_STEP]] inline void block32(char*& to, char*& from) {
  const __m256i x = load32(from);
  if (const unsigned cr = crsof(x)) {
    uptocr32(to, from, x, cr);
  } else {
    store32(to, x);
    to += 32;
    from += 32;
  }
}

}  // namespace

[[gnu::target("avx2")]] char* dropcravx2(char* to, char* from, char* last) {
  while (last - from >= 32 && from - to < 32) block32(to, from);
  // A block with one CR, at k, goes out in two stores: the bytes before
  // it, and the thirty-two after it, which reach no byte still to be read
  // (thirty-two CRs or more, more than k, lie behind) and which the next
  // block's store writes over. The second load reads up to 64 bytes on.
  if (last - from >= 64) {
    for (const char* const stop = last - 64; from <= stop;) {
      const __m256i x = load32(from);
      const unsigned cr = crsof(x);
      if (cr == 0) {
        store32(to, x);
        to += 32;
        from += 32;
      } else if ((cr & (cr - 1)) == 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
        const __m256i after = load32(from + k + 1);
        store32(to, x);
        store32(to + k, after);
        to += 31;
        from += 32;
      } else {
        uptocr32(to, from, x, cr);
      }
    }
  }
  while (last - from >= 32) block32(to, from);
  return dropcrsse2(to, from, last);  // the last few bytes
}

}  // namespace quornel

#endif
