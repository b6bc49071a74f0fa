#include "text/sjis.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"
#include "support/sjis_reference.h"

namespace quornel {
namespace {

using testing::escaped;

TEST(Mid, CutsByBytePosition) {
  struct Case {
    std::string_view src;
    long long a, b;
    std::string_view want;
  } cases[] = {
      {"ABC", 1, 2, "AB"},
      {"ABC", 3, 10, "C"},           // cut at the end of the source
      {"AB", 3, 10, ""},             // starts past the end
      {"/s", 3, 257, ""},            // an option without its value
      {"", 1, 2, ""},
      {"ABC", 0, 2, ""},             // positions are 1-based
      {"ABC", 2, 0, ""},
      {"\x82\xA0Z", 2, 2, "\xA0Z"},  // bytes, not characters: splits a pair
      {std::string_view("A\0B", 3), 2, 2, std::string_view("\0B", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(mid(c.src, c.a, c.b)), escaped(c.want))
        << "mid(" << escaped(c.src) << ", " << c.a << ", " << c.b << ")";
  }
}

// One row per string: its character count, and the tail left after all
// characters but the last. For well-formed text the tail is the last
// character's byte width; for broken text it is whatever the walk leaves.
struct Measure {
  std::string_view s;
  long long chars;
  long long tail;
};

TEST(Sjis, CountsAndLastWidths) {
  const Measure cases[] = {
      // ASCII
      {"", 0, 0},
      {"A", 1, 1},
      {"ABC", 3, 1},
      // half-width katakana and the bytes that are never lead bytes
      {"\xB1", 1, 1},
      {"\xB1\xB2\xDF", 3, 1},
      {"\x80\xA0\xFD\xFE\xFF", 5, 1},
      // two-byte characters, trail bytes in ASCII range included
      {"\x82\xA0", 1, 2},
      {"\x83\x5C", 1, 2},               // trail byte is the backslash code
      {"A\x88\x9F", 2, 2},
      {"\x82\xA0" "A", 2, 1},
      {"\xE0\x40\xFC\xFC", 2, 2},       // range ends of lead and trail bytes
      // a lead byte cut off by the end is not counted; a walk without limit
      // stops on it
      {"\x81\x81\x81", 1, 3},           // lead, its trail, then a cut-off lead
      {"A\x81", 1, 2},
      {"\x81", 0, 1},
      // an invalid pair ends the count; a walk without limit stops just
      // after the byte that broke the pair
      {"\x81 B", 0, 1},
      {"A\x81 B", 1, 4},                 // the tail is the whole string
      {"\x81\x7F", 0, 0},               // 0x7F is no trail byte
      {"\x9F\xFD", 0, 0},
  };
  for (const Measure& c : cases) {
    EXPECT_EQ(reference::jstrlen(c.s), c.chars) << escaped(c.s);
    EXPECT_EQ(reference::jtaillen(c.s, c.chars - 1), c.tail) << escaped(c.s);
    EXPECT_EQ(jlasttail(c.s, 1), c.tail) << escaped(c.s);
  }
}

TEST(Sjis, AdvancePositions) {
  struct Case {
    std::string_view s;
    long long n;
    std::size_t want;
  } cases[] = {
      {"", -1, 0},
      {"ABC", -1, 3},            // no limit: the end
      {"ABC", -7, 3},            // any negative count is no limit
      {"AB", 1, 1},
      {"AB", 0, 0},
      {"\x82\xA0", 1, 2},        // after both bytes of the pair
      {"\x82\xA0" "B", 1, 2},
      {"AB\x82", 5, 2},          // stops on the cut-off lead byte
      {"A\x82 B", 3, 3},         // just after the blank that broke the pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference::jstradv(c.s, c.n), c.want) << escaped(c.s) << " n=" << c.n;
  }
}

TEST(Sjis, CountsBeyondSixteenBits) {
  // Whole lines can hold more than 65535 characters; the count must not wrap.
  std::string s(70000, 'A');
  s += "\x82\xA0";
  EXPECT_EQ(reference::jstrlen(s), 70001);
  EXPECT_EQ(reference::jstradv(s, 65536), 65536u);
  EXPECT_EQ(jlasttail(s, 1), 2);
  EXPECT_EQ(jlasttail(s + "\n", 2), 3);
}

}  // namespace
}  // namespace quornel
