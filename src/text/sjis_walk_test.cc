// jlasttail and JTailWalk walk sixteen bytes at a time where they can and
// fall back to single characters around invalid pairs and at the end (and
// JTailWalk at the ends of its pieces). These tests hold them to the walks
// that define them, one byte at a time (support/sjis_reference.h), on
// every short string over bytes of every class, placed at every offset of
// the eight-byte groups, and on long random texts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/bytes.h"
#include "support/sjis_reference.h"
#include "text/sjis.h"

namespace quornel {
namespace {

using testing::escaped;

using reference::jstradv;
using reference::jstrlen;

// JTailWalk fed `s` in pieces of `step` bytes (0: all at once).
JTailWalk fedwalk(std::string_view s, std::size_t step) {
  JTailWalk w;
  if (step == 0) step = s.size() + 1;
  for (std::size_t i = 0; i < s.size(); i += step) w.feed(s.substr(i, step));
  if (s.empty()) w.feed(s);
  return w;
}

// jlasttail and JTailWalk, fed whole or in pieces that cut pairs and
// windows anywhere, give the tails of the walks that define them.
void expectsame(std::string_view s) {
  const long long count = jstrlen(s);
  for (int back = 0; back <= 2; ++back) {
    const auto want = static_cast<long long>(s.size() - jstradv(s, count - back));
    ASSERT_EQ(jlasttail(s, back), want) << escaped(s) << " back " << back;
    for (std::size_t step : {0, 1, 3, 16, 17}) {
      const JTailWalk w = fedwalk(s, step);
      ASSERT_EQ(w.lasttail(back), want) << escaped(s) << " back " << back << " pieces " << step;
      ASSERT_EQ(w.bytes(), s.size());
    }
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

#if defined(__SSE2__)
constexpr bool kShortLines = true;  // jlinetail() takes short lines
#else
constexpr bool kShortLines = false;  // and leaves every line to the caller
#endif

// jlasttail() of a text shorter than 64 bytes takes all its bytes at once
// (which bytes open and close pairs, from bit arithmetic on the runs of
// lead bytes), and jlinetail() the same for a first line: held to the
// bytewise walk on every string of up to six bytes over one byte of each
// class, alone and behind prefixes that move it across the sixteen-byte
// loads and open a run of lead bytes before it.
TEST(SjisWalks, ShortTextsAgreeWithTheBytewiseWalkOnEveryString) {
  constexpr unsigned char kClasses[] = {0x0A, 0x22, 0x39, 0x41, 0x7F, 0x80,
                                        0x81, 0xA0, 0xB0, 0xE0, 0xFD, 0xFF};
  constexpr std::size_t k = sizeof kClasses;
  const std::string kAfter(64, 'A');  // what the buffer holds after the line
  const std::string prefixes[] = {"", std::string(13, 'A'), " \"\x82\xA0\x82\xA0\x81\x81\x81",
                                  std::string(40, 'A') + "\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0"};
  for (const std::string& prefix : prefixes) {
    std::string s = prefix;
    for (std::size_t len = 0; len <= 6; ++len) {
      std::size_t total = 1;
      for (std::size_t i = 0; i < len; ++i) total *= k;
      s.resize(prefix.size() + len);
      for (std::size_t code = 0; code < total; ++code) {
        for (std::size_t i = 0, c = code; i < len; ++i, c /= k) {
          s[prefix.size() + i] = static_cast<char>(kClasses[c % k]);
        }
        const long long count = jstrlen(s);
        for (int back = 0; back <= 2; ++back) {
          const auto want = static_cast<long long>(s.size() - jstradv(s, count - back));
          ASSERT_EQ(jlasttail(s, back), want) << escaped(s) << " back " << back;
        }
        // The same bytes as the start of a buffer, and the first line of it
        // measured straight from there (its line end found on the way).
        const std::string buffer = s + "\n" + kAfter;
        const std::string_view line = std::string_view(buffer).substr(0, buffer.find('\n') + 1);
        const long long count2 = jstrlen(line);
        for (int back = 0; back <= 2; ++back) {
          const LineTail t = jlinetail(buffer, back);
          if (!kShortLines) {  // left to the caller
            ASSERT_EQ(t.length, 0u);
            continue;
          }
          ASSERT_EQ(t.length, line.size()) << escaped(s);  // these lines are all short
          const auto want = static_cast<long long>(line.size() - jstradv(line, count2 - back));
          ASSERT_EQ(t.tail, want) << escaped(s) << " back " << back << " as a line";
        }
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
