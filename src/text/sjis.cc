#include "text/sjis.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quornel {

std::string_view mid(std::string_view ss, long long a, long long b) {
  const long long n = static_cast<long long>(ss.size());
  if (a + b - 1 > n) b = n - a + 1;  // cut at the end of the source
  if (a < 1 || a > n || b < 1 || b > n) return {};
  return ss.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b));
}

namespace {

// The walks first go eight bytes at a time: the lead bytes of a group,
// found with bit arithmetic on the group as one 64-bit word, and whether
// the group starts inside a pair decide where every pair of the group
// lies (a table has the answer for each case), and so how many characters
// end in it. A group in which a pair is broken, and the last bytes, go on
// a character at a time, with the step width computed, not branched on: in
// mixed ASCII and two-byte text a branch on the byte class would mispredict
// at every other character.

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

// For a group whose lead bytes are the bits of the index's low byte,
// entered inside a pair (index bit 8) or not: the bytes that close a pair
// (bits 0-7), the bytes after which a character ends (bits 8-15), whether a
// pair is open at its end (bit 16), and how many characters end in it (bits
// 20-23).
constexpr auto kGroups = [] {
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

struct Group {
  bool broken;      // some byte that should close a pair is no trail byte
  unsigned ends;    // bit j: a character ends with byte j
  unsigned chars;   // characters that end in the group
  unsigned inpair;  // 1 when a pair is open at its end
};

// The group of the eight bytes in `x`, the first byte lowest.
inline Group group(std::uint64_t x, unsigned inpair) {
  const std::uint32_t g = kGroups[inpair * 256 + gather(leadbits(x))];
  return {(g & gather(nontrailbits(x))) != 0, (g >> 8) & 0xFF, g >> 20, (g >> 16) & 1};
}

inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The group of the last `n` bytes (1 to 7) of a string of `size` bytes that
// ends at p + n, as if NULs followed them. A NUL is a one-byte character
// that closes no pair, so the group is broken when a lead byte is cut off
// by the end, and otherwise the NULs only add their own characters, which
// are taken off again.
inline Group lastgroup(const unsigned char* p, std::size_t n, std::size_t size, unsigned inpair) {
  std::uint64_t x = 0;
  if (size >= 8) {
    x = load8(p + n - 8) >> (8 * (8 - n));  // the bytes before p drop out
  } else {
    for (std::size_t j = n; j-- > 0;) x = (x << 8) | p[j];
  }
  Group g = group(x, inpair);
  g.ends &= (1u << n) - 1;
  g.chars -= static_cast<unsigned>(8 - n);
  return g;
}

constexpr bool kGroupwise = std::endian::native == std::endian::little;

}  // namespace

long long jstrlen(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  long long count = 0;
  unsigned inpair = 0;
  if constexpr (kGroupwise) {
    for (; i < n; i += 8) {
      const Group g = i + 8 <= n ? group(load8(p + i), inpair)
                                 : lastgroup(p + i, n - i, n, inpair);
      if (g.broken) break;  // found below, a character at a time
      count += g.chars;
      inpair = g.inpair;
    }
    if (i >= n) return count;
  }
  if (inpair) {  // a pair runs into the rest
    if (i == n || !trail01(p[i])) return count;
    ++i;
    ++count;
  }
  while (i + 1 < n) {
    unsigned lead = lead01(p[i]);
    if (lead > trail01(p[i + 1])) return count;  // an invalid pair ends the walk uncounted
    i += 1 + lead;
    ++count;
  }
  if (i < n && !lead01(p[i])) ++count;  // a lead byte cut off by the end adds nothing
  return count;
}

std::size_t jstradv(std::string_view s, long long n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  const auto limit = n < 0 ? ~0ULL : static_cast<unsigned long long>(n);
  unsigned long long passed = 0;
  std::size_t i = 0;
  unsigned inpair = 0;
  if (limit == 0) return 0;
  if constexpr (kGroupwise) {
    for (; i < size; i += 8) {
      const Group g = i + 8 <= size ? group(load8(p + i), inpair)
                                    : lastgroup(p + i, size - i, size, inpair);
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
