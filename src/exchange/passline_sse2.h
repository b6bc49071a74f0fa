// passline(), passthrough()'s way (format.h) for the common line, sixteen
// bytes at a time with SSE2; without it no line is taken this way (0: every
// line goes through passthrough()'s other ways).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quornel {

/// The longest rest of a line, after its token, that passline() takes,
/// and the room it needs in the output buffer.
constexpr std::size_t kShortLine = 256;
constexpr std::size_t kPassRoom = 16 + 1 + kShortLine + 16 + 4;

/// passthrough() (format.h) for the common line, whole in the buffer: `tok`, of at
/// most 16 bytes, stands just before `rest`, which holds 16 bytes or more,
/// and the line end lies in `rest`'s sixteen-byte blocks that start before
/// kShortLine. The token and the line go to `w`, which has room for
/// kPassRoom bytes, sixteen at a time while the line end is looked for;
/// bytes stored past it are written over or left outside what the output
/// takes. Gives the bytes of `rest` taken, through its "\n", with `wrote`
/// the bytes of the output; or 0, for any other line.
#if defined(__SSE2__)
inline std::size_t passline(char* w, std::string_view tok, std::string_view rest,
                            std::size_t& wrote) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(tok.data())));
  w[tok.size()] = ' ';
  char* const line = w + tok.size() + 1;
  // Block i of the rest: copied, and where its line end lies, if it holds one.
  auto block = [&](std::size_t i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), x);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
  };
  auto ends = [&](std::size_t n) {
    std::memcpy(line + n, "\r\n\r\n", 4);
    wrote = tok.size() + 1 + n + 4;
    return n + 1;
  };
  // The first three blocks, where most lines end, with no bound to work out.
  std::size_t i = 0;
  if (rest.size() >= 48) {
    for (; i < 48; i += 16) {
      if (const unsigned nl = block(i)) return ends(i + static_cast<std::size_t>(__builtin_ctz(nl)));
    }
  }
  const std::size_t blocks = std::min(rest.size() - 15, kShortLine);  // where blocks may start
  for (; i < blocks; i += 16) {
    if (const unsigned nl = block(i)) return ends(i + static_cast<std::size_t>(__builtin_ctz(nl)));
  }
  return 0;
}
#else
inline std::size_t passline(char*, std::string_view, std::string_view, std::size_t&) {
  return 0;
}
#endif

}  // namespace quornel
