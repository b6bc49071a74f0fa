#include "text/sjis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quornel {

std::string_view mid(std::string_view ss, long long a, long long b) {
  const long long n = static_cast<long long>(ss.size());
  if (a + b - 1 > n) b = n - a + 1;  // cut at the end of the source
  if (a < 1 || a > n || b < 1 || b > n) return {};
  return ss.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b));
}

namespace {

// The walks go sixteen bytes at a time: which bytes of a window are lead
// bytes, and whether the window starts inside a pair, decide where every
// pair in it lies (a table has the answer for each half), and so where its
// characters end. A window in which a pair is broken, and whatever follows
// it, go on a character at a time, with the step width computed, not
// branched on: in mixed ASCII and two-byte text a branch on the byte class
// would mispredict at every other character. The bytes of a window are
// classified with SSE2 where it is there, else eight at a time with bit
// arithmetic on 64-bit words.

// 1 for a lead byte, else 0. XOR 0x20 maps 0x81-0x9F to 0xA1-0xBF and
// 0xE0-0xFC to 0xC0-0xDC, one range, so a single compare does.
constexpr unsigned lead01(unsigned char c) {
  return static_cast<unsigned>((c ^ 0x20u) - 0xA1u) <= 0xDCu - 0xA1u;
}
// 1 for a trail byte, else 0.
constexpr unsigned trail01(unsigned char c) {
  return (static_cast<unsigned>(c - 0x40u) <= 0xFCu - 0x40u) & (c != 0x7F);
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kLow7 = 0x7F * kOnes, kHigh = 0x80 * kOnes;

// The high bit of each byte of `x` that is a lead byte: after the XOR, the
// byte is 0xA1 to 0xDC, so its high bit is set and its low seven bits lie
// in 0x21 to 0x5C. The additions test those bounds without a carry into
// the next byte.
constexpr std::uint64_t leadbits(std::uint64_t x) {
  const std::uint64_t u = x ^ (0x20 * kOnes);
  const std::uint64_t v = u & kLow7;
  return u & (v + 0x5F * kOnes) & ~(v + 0x23 * kOnes) & kHigh;
}
// The high bit of each byte that is no trail byte: a trail byte is 0x80 to
// 0xFC (high bit set, low bits up to 0x7C) or 0x40 to 0x7E.
constexpr std::uint64_t nontrailbits(std::uint64_t x) {
  const std::uint64_t v = x & kLow7;
  const std::uint64_t trail =
      (x & ~(v + 0x03 * kOnes)) | (~x & (v + 0x40 * kOnes) & ~(v + 0x01 * kOnes));
  return ~trail & kHigh;
}
// The eight high bits as one byte, the first byte's bit lowest.
constexpr unsigned gather(std::uint64_t highbits) {
  return static_cast<unsigned>(((highbits >> 7) * 0x0102040810204080) >> 56);
}

constexpr bool classesmatch() {
  for (int c = 0; c < 256; ++c) {
    auto b = static_cast<unsigned char>(c);
    if ((lead01(b) != 0) != isleadbyte(b) || (trail01(b) != 0) != istrailbyte(b)) return false;
    for (int at = 0; at < 8; ++at) {  // each place, among neighbours of every class
      const std::uint64_t word = (0x41FD8140E07F00A0 & ~(0xFFULL << (8 * at))) |
                                 (static_cast<std::uint64_t>(c) << (8 * at));
      const unsigned bit = 1u << at;
      if (((gather(leadbits(word)) & bit) != 0) != isleadbyte(b)) return false;
      if (((gather(nontrailbits(word)) & bit) != 0) == istrailbyte(b)) return false;
    }
  }
  return true;
}
static_assert(classesmatch());

// For eight bytes whose lead bytes are the bits of the index's low byte,
// entered inside a pair (index bit 8) or not: the bytes that close a pair
// (bits 0-7), the bytes with which a character ends (bits 8-15), whether a
// pair is open at the end (bit 16), and how many characters end (bits
// 20-23).
constexpr auto kHalves = [] {
  std::array<std::uint32_t, 512> t{};
  for (unsigned entry = 0; entry < 512; ++entry) {
    bool inpair = entry >= 256;
    unsigned closing = 0, ends = 0, chars = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (inpair) {
        closing |= 1u << j;
        inpair = false;
      } else if ((entry >> j) & 1) {
        inpair = true;
        continue;
      }
      ends |= 1u << j;
      ++chars;
    }
    t[entry] = closing | (ends << 8) | (unsigned{inpair} << 16) | (chars << 20);
  }
  return t;
}();

// Bit i of each mask stands for byte i of a window.
struct Classes {
  unsigned leads;      // lead bytes
  unsigned nontrails;  // bytes that cannot close a pair
};

inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The classes of the sixteen bytes in the words lo and hi, the first byte
// lowest.
inline Classes classes(std::uint64_t lo, std::uint64_t hi) {
  return {gather(leadbits(lo)) | gather(leadbits(hi)) << 8,
          gather(nontrailbits(lo)) | gather(nontrailbits(hi)) << 8};
}

// The classes of the sixteen bytes at p.
inline Classes classes(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // With the high bit flipped, the ranges compare as signed bytes.
  const __m128i u = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0xA0)));  // lead: 0x21-0x5C
  const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(u, _mm_set1_epi8(0x20)),
                                     _mm_cmplt_epi8(u, _mm_set1_epi8(0x5D)));
  const __m128i v = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i below40 = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i abovefc = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x7C));
  const __m128i is7f = _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F));
  const __m128i nontrail = _mm_or_si128(_mm_or_si128(below40, abovefc), is7f);
  return {static_cast<unsigned>(_mm_movemask_epi8(lead)),
          static_cast<unsigned>(_mm_movemask_epi8(nontrail))};
#else
  return classes(load8(p), load8(p + 8));
#endif
}

// The classes of the last n bytes (1 to 15) of `s`, as the low bits. The
// bytes after them count as no lead byte and no trail byte, so a lead byte
// cut off by the end breaks its pair.
inline Classes lastclasses(std::string_view s, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  Classes c;
  if (size >= 16) {  // the window that ends with s, the bytes before the n dropped
    c = classes(p + size - 16);
    c.leads >>= 16 - n;
    c.nontrails >>= 16 - n;
  } else {  // all of s, which is short
    std::uint64_t lo = 0, hi = 0;
    if (size >= 8) {
      lo = load8(p);
      hi = size > 8 ? load8(p + size - 8) >> (8 * (16 - size)) : 0;
    } else {
      for (std::size_t j = size; j-- > 0;) lo = (lo << 8) | p[j];
    }
    c = classes(lo, hi);
    c.leads &= (1u << n) - 1;
  }
  c.nontrails = (c.nontrails | (0xFFFFu << n)) & 0xFFFF;
  return c;
}

struct Window {
  bool broken;      // some byte that should close a pair is no trail byte
  unsigned ends;    // bit i: a character ends with byte i
  unsigned chars;   // characters that end in the window
  unsigned inpair;  // 1 when a pair is open at its end
};

// Where the pairs of a window lie, entered inside a pair or not, when only
// its first n bytes count.
inline Window window(Classes c, unsigned inpair, unsigned n = 16) {
  const std::uint32_t a = kHalves[inpair * 256 + (c.leads & 0xFF)];
  const std::uint32_t b = kHalves[((a >> 16) & 1) * 256 + ((c.leads >> 8) & 0xFF)];
  const unsigned closing = (a & 0xFF) | ((b & 0xFF) << 8);
  Window w{(closing & c.nontrails) != 0, ((a >> 8) & 0xFF) | (((b >> 8) & 0xFF) << 8),
           (a >> 20) + (b >> 20), (b >> 16) & 1};
  if (n < 16) {  // the bytes after the n are one-byte characters: take them off
    w.ends &= (1u << n) - 1;
    w.chars -= 16 - n;
  }
  return w;
}

constexpr bool kWindows = std::endian::native == std::endian::little;

// A walk with no limit: the characters it counts, where it stops (the end,
// a lead byte cut off by the end, or just after the byte that broke a
// pair, as jstradv(s, -1) gives), and, when `kEnds`, the offsets just after
// the last three characters counted, the latest first.
struct Walk {
  long long count = 0;
  std::size_t stop = 0;
  std::size_t ends[3] = {};
};

template <bool kEnds>
Walk walk(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  Walk w;
  auto ended = [&w](std::size_t at) {
    (void)w;  // unused when the walk only counts
    if constexpr (kEnds) {
      w.ends[2] = w.ends[1];
      w.ends[1] = w.ends[0];
      w.ends[0] = at;
    }
  };
  // The last three character ends of a window at `at`, the latest first.
  auto lastthree = [&w](std::size_t at, unsigned ends) {
    for (std::size_t& slot : w.ends) {
      const int top = std::bit_width(ends) - 1;
      slot = at + static_cast<std::size_t>(top) + 1;
      ends &= ~(1u << top);
    }
  };
  std::size_t i = 0;
  unsigned inpair = 0;
  if constexpr (kWindows) {
    bool broken = false;
    std::size_t whole = n;  // start of the last whole window walked, if any
    unsigned wholeends = 0;
    for (; i + 16 <= n; i += 16) {
      const Window g = window(classes(p + i), inpair);
      if (g.broken) {  // found below, a character at a time
        broken = true;
        break;
      }
      whole = i;
      wholeends = g.ends;
      w.count += g.chars;
      inpair = g.inpair;
    }
    if constexpr (kEnds) {
      if (whole < n) lastthree(whole, wholeends);  // a whole window has eight ends or more
    }
    if (!broken && i < n) {
      const auto rest = static_cast<unsigned>(n - i);
      const Window g = window(lastclasses(s, rest), inpair, rest);
      if (!g.broken) {
        if constexpr (kEnds) {
          if (g.chars >= 3) {
            lastthree(i, g.ends);
          } else {
            for (unsigned e = g.ends; e != 0; e &= e - 1) {
              ended(i + static_cast<std::size_t>(std::countr_zero(e)) + 1);
            }
          }
        }
        w.count += g.chars;
        inpair = g.inpair;
        i = n;
      }
    }
    if (i >= n) {
      w.stop = inpair ? n - 1 : n;  // a cut-off lead byte ends a whole window
      return w;
    }
  }
  if (inpair) {  // a pair runs into the rest
    if (i == n || !trail01(p[i])) {
      w.stop = i == n ? n - 1 : i + 1;
      return w;
    }
    ++i;
    ++w.count;
    ended(i);
  }
  while (i + 1 < n) {
    unsigned lead = lead01(p[i]);
    if (lead > trail01(p[i + 1])) {  // an invalid pair ends the walk uncounted
      w.stop = i + 2;
      return w;
    }
    i += 1 + lead;
    ++w.count;
    ended(i);
  }
  w.stop = n;
  if (i < n) {
    if (lead01(p[i])) {
      w.stop = n - 1;  // a lead byte cut off by the end adds nothing
    } else {
      ++w.count;
      ended(n);
    }
  }
  return w;
}

}  // namespace

long long jstrlen(std::string_view s) { return walk<false>(s).count; }

long long jlasttail(std::string_view s, int back) {
  const Walk w = walk<true>(s);
  const long long n = w.count - back;
  if (n < 0) return static_cast<long long>(s.size() - w.stop);  // no limit
  if (n == 0) return static_cast<long long>(s.size());
  return static_cast<long long>(s.size() - w.ends[back]);
}

std::size_t jstradv(std::string_view s, long long n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  const auto limit = n < 0 ? ~0ULL : static_cast<unsigned long long>(n);
  unsigned long long passed = 0;
  std::size_t i = 0;
  unsigned inpair = 0;
  if (limit == 0) return 0;
  if constexpr (kWindows) {
    for (; i < size; i += 16) {
      const auto rest = static_cast<unsigned>(std::min<std::size_t>(size - i, 16));
      const Window g = rest == 16 ? window(classes(p + i), inpair)
                                  : window(lastclasses(s, rest), inpair, rest);
      if (g.broken) break;  // walked below, a character at a time
      if (passed + g.chars >= limit) {
        // Just after the byte with which the limit-th character ends.
        unsigned ends = g.ends;
        for (unsigned long long k = passed + 1; k < limit; ++k) ends &= ends - 1;
        return i + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
      }
      passed += g.chars;
      inpair = g.inpair;
    }
    if (i >= size) return inpair ? size - 1 : size;  // stop on a cut-off lead byte
  }
  if (inpair) {  // a pair runs into the rest; passed < limit here
    if (i == size) return i - 1;  // stop on the cut-off lead byte
    if (!trail01(p[i++])) return i;
    ++passed;
  }
  while (i + 1 < size && passed < limit) {
    unsigned lead = lead01(p[i]);
    if (lead > trail01(p[i + 1])) return i + 2;  // just after the byte that broke the pair
    i += 1 + lead;
    ++passed;
  }
  if (passed >= limit || i == size) return i;
  // One byte is left: a cut-off lead byte is where the walk stops, a
  // one-byte character takes it to the end.
  return lead01(p[i]) ? i : size;
}

}  // namespace quornel
