// The CR squeezer sixteen bytes at a time, for every x86-64 processor:
// the one of cpupaths (cpu.h) where the processor has no AVX2, and the
// tail of the AVX2 one.
#include <cstring>

#include "bytes/cpu.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace quornel {

// Sixteen bytes at a time.
char* dropcrsse2(char* to, char* from, char* last) {
  const __m128i cr16 = _mm_set1_epi8('\r');
  // A block of sixteen moves up to its first CR, and the next block starts
  // after it. The whole sixteen may be stored only where they reach no
  // byte still to be read: once sixteen CRs have gone.
  auto uptocr = [&](const __m128i x, unsigned cr) {
    const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
    if (from - to >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
    } else {
      std::memmove(to, from, k);
    }
    to += k;
    from += k + 1;
  };
  // One block of sixteen: whole when it holds no CR (the store then
  // reaches no byte past these sixteen), else up to its first CR.
  auto block = [&] {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr16)))) {
      uptocr(x, cr);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
      to += 16;
      from += 16;
    }
  };
  while (last - from >= 16 && from - to < 16) block();
  // From then on, lines being longer than sixteen bytes, a block holds one
  // CR or none. With one, at k, the bytes before it and the sixteen after
  // it go out in two stores (the second reaches at most the block's end,
  // as k CRs or more lie behind), and the next block's store writes over
  // what the second put past the block.
  if (last - from >= 32) {
    for (const char* const stop = last - 32; from <= stop;) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr16)));
      if (cr == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
        to += 16;
        from += 16;
      } else if ((cr & (cr - 1)) == 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), after);
        to += 15;
        from += 16;
      } else {
        uptocr(x, cr);
      }
    }
  }
  while (last - from >= 16) block();
  for (; from < last; ++from) {
    *to = *from;
    to += *from != '\r';
  }
  return to;
}

}  // namespace quornel

#endif
