// Byte scans over buffered text: white space, tokens and line ends.
//
// The record pass looks at every byte of a drawing a few times, so these
// scans go sixteen bytes at a time where SSE2 is there (every x86-64
// build), and a byte at a time elsewhere. They read only inside [p, p + n).
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quornel::scan {

/// White space of the exchange file: 0x09 to 0x0D and 0x20.
constexpr bool isspace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

#if defined(__SSE2__)
/// Bit i set where byte i of the 16 at p is white space.
inline unsigned spacemask(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ctl = _mm_sub_epi8(x, _mm_set1_epi8(0x09));  // 0x09-0x0D become 0-4
  const __m128i isctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl);
  const __m128i isblank = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isctl, isblank)));
}

/// Bit i set where byte i of the 16 at p is `c`.
inline unsigned bytemask(const char* p, char c) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c))));
}
#endif

/// The number of white-space bytes at the start of [p, p + n).
inline std::size_t spaces(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (unsigned other = ~spacemask(p + i) & 0xFFFF) {
      return i + static_cast<std::size_t>(__builtin_ctz(other));
    }
  }
#endif
  while (i < n && isspace(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

/// The number of bytes at the start of [p, p + n) that are no white space.
inline std::size_t nonspaces(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (unsigned space = spacemask(p + i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(space));
    }
  }
#endif
  while (i < n && !isspace(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

/// The offset of the first `c` in [p, p + n), or n.
inline std::size_t find(const char* p, std::size_t n, char c) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = bytemask(p + i, c)) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  for (; i < n; ++i) {
    if (p[i] == c) return i;
  }
  return n;
#else
  const void* at = std::memchr(p, c, n);
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : n;
#endif
}

}  // namespace quornel::scan

namespace quornel {

/// isspace() for a byte value or kEnd (any negative value), which is no
/// white space: for the readers' peek() and get().
constexpr bool isspacebyte(int c) {
  return c >= 0 && scan::isspace(static_cast<unsigned char>(c));
}

}  // namespace quornel
