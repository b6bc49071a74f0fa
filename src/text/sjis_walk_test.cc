// jstrlen, jstradv and jlasttail walk eight bytes at a time where they can
// and fall back to single characters around invalid pairs and at the end.
// These tests hold them to the walk that defines them, one byte at a time, on
// every short string over bytes of every class, placed at every offset of
// the eight-byte groups, and on long random texts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/bytes.h"
#include "text/sjis.h"

namespace quornel {
namespace {

using testing::escaped;

// The walks as they are defined: one bit of state, one byte at a time.
long long bytewiselen(std::string_view s) {
  long long count = 0;
  bool inpair = false;
  for (unsigned char c : s) {
    if (inpair) {
      if (!istrailbyte(c)) return count;
      inpair = false;
      ++count;
    } else if (isleadbyte(c)) {
      inpair = true;
    } else {
      ++count;
    }
  }
  return count;
}

std::size_t bytewiseadv(std::string_view s, long long n) {
  std::size_t pos = 0;
  long long passed = 0;
  bool inpair = false;
  for (;;) {
    if (n >= 0 && passed >= n) return pos;
    if (pos == s.size()) return inpair ? pos - 1 : pos;
    auto c = static_cast<unsigned char>(s[pos++]);
    if (inpair) {
      inpair = false;
      if (!istrailbyte(c)) return pos;
      ++passed;
    } else if (isleadbyte(c)) {
      inpair = true;
    } else {
      ++passed;
    }
  }
}

void expectsame(std::string_view s) {
  long long count = bytewiselen(s);
  ASSERT_EQ(jstrlen(s), count) << escaped(s);
  for (long long n : {-1LL, 0LL, 1LL, 2LL, 7LL, 8LL, 9LL, count - 2, count - 1, count, count + 1}) {
    ASSERT_EQ(jstradv(s, n), bytewiseadv(s, n)) << escaped(s) << " n " << n;
  }
  for (int back = 0; back <= 2; ++back) {
    ASSERT_EQ(jlasttail(s, back), static_cast<long long>(s.size() - bytewiseadv(s, count - back)))
        << escaped(s) << " back " << back;
  }
}

// One byte from each side of every class boundary: NUL, line end, blank,
// ASCII below and at the trail range, the trail-only 0x7F gap, 0x80,
// both lead ranges, 0xA0, half-width katakana, and the bytes above 0xFC.
constexpr unsigned char kBytes[] = {0x00, 0x0A, 0x20, 0x3F, 0x40, 0x5C, 0x7E, 0x7F, 0x80,
                                    0x81, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xFC, 0xFD, 0xFF};

TEST(SjisWalks, AgreeWithTheBytewiseWalkOnShortStrings) {
  constexpr std::size_t k = sizeof kBytes;
  for (std::size_t lead = 0; lead < 20; ++lead) {  // shifts the bytes through the windows
    for (std::size_t len = 0; len <= 3; ++len) {
      std::size_t total = 1;
      for (std::size_t i = 0; i < len; ++i) total *= k;
      for (std::size_t code = 0; code < total; ++code) {
        std::string s(lead, 'A');
        for (std::size_t i = 0, c = code; i < len; ++i, c /= k) {
          s += static_cast<char>(kBytes[c % k]);
        }
        expectsame(s);
        expectsame(s + "BCDEFGHIJ");     // the same bytes with a group after them
        expectsame(s + "\x82\xA0\x82");  // and with pairs running on, one cut off
      }
    }
  }
}

TEST(SjisWalks, AgreeWithTheBytewiseWalkOnLongTexts) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 30000; ++i) {
    std::string s;
    std::size_t len = rng() % 90;
    int kind = static_cast<int>(rng() % 3);
    while (s.size() < len) {
      std::uint64_t r = rng() % 100;
      if (kind == 0 && r < 2) {
        s += static_cast<char>(kBytes[rng() % sizeof kBytes]);  // now and then any class
      } else if (kind == 2) {
        s += static_cast<char>(rng());  // any bytes at all
      } else if (r < 40) {
        s += static_cast<char>('A' + rng() % 26);
      } else if (r < 50) {
        s += static_cast<char>(0xA1 + rng() % 63);  // half-width katakana
      } else {
        s += static_cast<char>(0x88 + rng() % 8);  // a two-byte character
        s += static_cast<char>(0x40 + rng() % 63);
      }
    }
    expectsame(s);
  }
}

}  // namespace
}  // namespace quornel
