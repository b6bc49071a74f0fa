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
  // Each range as an unsigned one from 0: a byte is in it when the minimum
  // with the range's top leaves it as it is. Lead bytes after the XOR with
  // 0x20 are 0xA1 to 0xDC; trail bytes are 0x40 to 0xFC but 0x7F.
  const __m128i u = _mm_sub_epi8(_mm_xor_si128(x, _mm_set1_epi8(0x20)),
                                 _mm_set1_epi8(static_cast<char>(0xA1)));
  const __m128i lead = _mm_cmpeq_epi8(_mm_min_epu8(u, _mm_set1_epi8(0xDC - 0xA1)), u);
  const __m128i v = _mm_sub_epi8(x, _mm_set1_epi8(0x40));
  const __m128i inrange =
      _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(0xFC - 0x40))), v);
  const __m128i trail = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)), inrange);
  return {static_cast<unsigned>(_mm_movemask_epi8(lead)),
          ~static_cast<unsigned>(_mm_movemask_epi8(trail)) & 0xFFFF};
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
// its first n bytes count (the classes of the bytes after them being no
// lead byte): a pair that the n-th byte opens is open at the end.
inline Window window(Classes c, unsigned inpair, unsigned n = 16) {
  const std::uint32_t a = kHalves[inpair * 256 + (c.leads & 0xFF)];
  const std::uint32_t b = kHalves[((a >> 16) & 1) * 256 + ((c.leads >> 8) & 0xFF)];
  unsigned closing = (a & 0xFF) | ((b & 0xFF) << 8);
  Window w{false, ((a >> 8) & 0xFF) | (((b >> 8) & 0xFF) << 8), (a >> 20) + (b >> 20),
           (b >> 16) & 1};
  if (n < 16) {  // the bytes after the n are one-byte characters: take them off
    w.inpair = (closing >> n) & 1;
    closing &= (1u << n) - 1;
    w.ends &= (1u << n) - 1;
    w.chars -= 16 - n;
  }
  w.broken = (closing & c.nontrails) != 0;
  return w;
}

constexpr bool kWindows = std::endian::native == std::endian::little;

// The characters counted and the byte offsets just after the last three,
// the latest first: kept in locals while a piece is walked by windows, so
// that the stores of one window need not wait for the loads of the next
// (bytes may alias anything a pointer reaches).
struct Ends {
  long long count;
  std::uint64_t at[3];

  void ended(std::uint64_t after) {
    at[2] = at[1];
    at[1] = at[0];
    at[0] = after;
    ++count;
  }
  // The last three of a window at byte offset `base`, from `ends` (bit i:
  // a character ends with byte i), which holds three or more.
  void lastthree(std::uint64_t base, unsigned ends) {
    for (std::uint64_t& slot : at) {
      const int top = std::bit_width(ends) - 1;
      slot = base + static_cast<std::uint64_t>(top) + 1;
      ends &= ~(1u << top);
    }
  }
  // The `chars` character ends of a window that no pair breaks.
  void window(std::uint64_t base, unsigned ends, unsigned chars) {
    if (chars >= 3) {
      lastthree(base, ends);
      count += chars;
      return;
    }
    for (; ends != 0; ends &= ends - 1) {
      ended(base + static_cast<unsigned>(std::countr_zero(ends)) + 1);
    }
  }
};

// True when none of the n bytes at p is from 0x80 up: every byte is then a
// character of its own.
inline bool ascii(const unsigned char* p, std::size_t n) {
  if (n < 8) {
    unsigned high = 0;
    for (std::size_t i = 0; i < n; ++i) high |= p[i];
    return high < 0x80;
  }
  std::uint64_t high = load8(p + n - 8);  // the last eight, which the steps may not reach
  for (std::size_t i = 0; i + 8 <= n; i += 8) high |= load8(p + i);
  return (high & kHigh) == 0;
}

}  // namespace

// One byte, as the walk one byte at a time classifies it.
void JTailWalk::step(unsigned char c) {
  const std::uint64_t at = bytes_++;
  if (stopped_) return;
  Ends e{count_, {ends_[0], ends_[1], ends_[2]}};
  if (inpair_) {
    inpair_ = false;
    if (trail01(c)) {
      e.ended(at + 1);
    } else {
      stopped_ = true;
      stop_ = at + 1;
    }
  } else if (lead01(c)) {
    inpair_ = true;
  } else {
    e.ended(at + 1);
  }
  count_ = e.count;
  std::copy(e.at, e.at + 3, ends_);
}

// A piece with no byte from 0x80 up, outside a pair, where every byte is a
// character; else whole windows from its start, up to the first in which a
// pair breaks, and its last bytes, fewer than sixteen, as one window when
// no pair breaks in them. Gives the offset up to which the piece is walked.
[[gnu::always_inline]] inline std::size_t JTailWalk::windows(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  Ends e{count_, {ends_[0], ends_[1], ends_[2]}};
  std::size_t i = 0;
  unsigned inpair = inpair_;
  if (!inpair && ascii(p, n)) {  // the last three characters are its last three bytes
    const auto last = static_cast<unsigned>(std::min<std::size_t>(n, 3));
    e.window(bytes_ + n - last, (1u << last) - 1, last);
    e.count += static_cast<long long>(n - last);
    i = n;
  } else {
    std::size_t whole = n;  // the last whole window walked, if any
    unsigned wholeends = 0;
    for (; i + 16 <= n; i += 16) {
      const Window g = window(classes(p + i), inpair);
      if (g.broken) break;  // walked a byte at a time
      whole = i;
      wholeends = g.ends;
      e.count += g.chars;
      inpair = g.inpair;
    }
    if (whole < n) e.lastthree(bytes_ + whole, wholeends);  // a whole window has eight ends or more
    if (i < n && i + 16 > n) {
      const auto rest = static_cast<unsigned>(n - i);
      const Window g = window(lastclasses(piece, rest), inpair, rest);
      if (!g.broken) {
        e.window(bytes_ + i, g.ends, g.chars);
        inpair = g.inpair;
        i = n;
      }
    }
  }
  count_ = e.count;
  std::copy(e.at, e.at + 3, ends_);
  inpair_ = inpair != 0;
  return i;
}

[[gnu::always_inline]] inline void JTailWalk::walk(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  std::size_t i = 0;
  if constexpr (kWindows) {
    if (!stopped_) i = windows(piece);
    if (stopped_) i = n;
    bytes_ += i;
  }
  for (; i < n && !stopped_; ++i) step(p[i]);
  bytes_ += n - i;  // after a broken pair the bytes only count
}

void JTailWalk::feed(std::string_view piece) { walk(piece); }

namespace {

// jlasttail() of a text of n bytes (fewer than 64), from the classes of all
// its bytes at once, one bit a byte in a 64-bit word (the bits from n on
// are taken as no lead and no trail byte, whatever they hold). A character
// starts at the first byte of every run of lead bytes (the byte before a
// run, not being a lead byte, either is a character of its own or closes
// a pair) and then at every second byte of the run; so the pairs open at
// the even places of a run counted from its start, and close on the byte
// after each. The bits of the runs that start at an odd place are found by
// adding each such run's first bit to the leads: the carry runs through
// the run and clears it. A pair breaks where its closing byte is no trail
// byte; the bytes after the text count as none, so a lead byte cut off by
// the end breaks its pair on the place just past the end.
// `x` without its highest set bit: bsr and a flip, where std::bit_floor()
// works its way round the top bit's place.
[[gnu::always_inline]] inline std::uint64_t droptop(std::uint64_t x) {
  return x == 0 ? 0 : x ^ (std::uint64_t{1} << (63 - std::countl_zero(x)));
}

[[gnu::always_inline]] inline long long masktail(std::uint64_t leads, std::uint64_t nontrails,
                                                 std::size_t n, int back) {
  const std::uint64_t inside = (std::uint64_t{1} << n) - 1;
  leads &= inside;
  nontrails |= ~inside;
  constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAA;
  const std::uint64_t firsts = leads & ~(leads << 1);
  const std::uint64_t evenruns = ((firsts & kOdd) + leads) & leads;
  const std::uint64_t opens = (evenruns & ~kOdd) | (leads & ~evenruns & kOdd);
  const std::uint64_t closes = opens << 1;
  const std::uint64_t breaks = closes & nontrails;
  const auto broken = static_cast<std::size_t>(std::countr_zero(breaks));  // 64: none
  const std::size_t walked = std::min(broken, n);
  const std::uint64_t ends = (closes | ~leads) & ((std::uint64_t{1} << walked) - 1);
  std::uint64_t before = ends;  // the ends before the last `back`
  if (back >= 1) before = droptop(before);
  if (back >= 2) before = droptop(before);
  const auto size = static_cast<long long>(n);
  if (before != 0) return size - std::bit_width(before);
  // No more characters than `back` (a count without popcount, which x86-64
  // has only as a call): all of the text, or what the walk did not pass.
  const int count = (ends != 0) + ((ends & (ends - 1)) != 0);
  if (count == back) return size;
  const std::size_t stop = broken == n ? n - 1 : broken < n ? broken + 1 : n;
  return size - static_cast<long long>(stop);
}

// jlasttail() of a text of fewer than 64 bytes.
[[gnu::always_inline]] inline long long shorttail(std::string_view s, int back) {
  const std::size_t n = s.size();
  std::uint64_t leads = 0, nontrails = 0;
  for (std::size_t k = 0; k < n; k += 16) {
    const Classes c = n - k >= 16 ? classes(reinterpret_cast<const unsigned char*>(s.data()) + k)
                                  : lastclasses(s, n - k);
    leads |= std::uint64_t{c.leads} << k;
    nontrails |= std::uint64_t{c.nontrails} << k;
  }
  return masktail(leads, nontrails, n, back);
}

// Longer texts, and all on hosts that store the first byte of a word
// highest, go by windows.
[[gnu::noinline]] long long windowtail(std::string_view s, int back) {
  JTailWalk walk;
  walk.feed(s);
  return walk.lasttail(back);
}

}  // namespace

long long jlasttail(std::string_view s, int back) {
  if constexpr (kWindows) {
    if (s.size() < 64) return shorttail(s, back);
  }
  return windowtail(s, back);
}

namespace {

[[gnu::always_inline]] inline LineTail linetail(std::string_view s, int back) {
#if defined(__SSE2__)
  // The windows that lie whole in s, classified as shorttail() does, until
  // the one with the line end.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::uint64_t leads = 0, nontrails = 0;
  for (std::size_t k = 0; k < 64 && k + 16 <= s.size(); k += 16) {
    const Classes c = classes(p + k);
    leads |= std::uint64_t{c.leads} << k;
    nontrails |= std::uint64_t{c.nontrails} << k;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    if (const auto nl = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))))) {
      const std::size_t n = k + static_cast<std::size_t>(std::countr_zero(nl)) + 1;
      if (n >= 64) break;
      return {n, masktail(leads, nontrails, n, back)};
    }
  }
#else
  (void)s, (void)back;
#endif
  return {0, 0};
}

}  // namespace

LineTail jlinetail(std::string_view s, int back) {
  // Every text record measures its old text with back 2: that case with
  // the steps for it alone.
  if (back == 2) return linetail(s, 2);
  return linetail(s, back);
}

long long JTailWalk::lasttail(int back) const {
  const std::uint64_t stop = stopped_ ? stop_ : inpair_ ? bytes_ - 1 : bytes_;
  const long long n = count_ - back;
  if (n < 0) return static_cast<long long>(bytes_ - stop);
  if (n == 0) return static_cast<long long>(bytes_);
  return static_cast<long long>(bytes_ - ends_[back]);
}

}  // namespace quornel
