#include "exchange/measure.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

namespace quornel {
namespace {

// The worked example: width 4, spacing 2, scale 1; each byte is half a
// pitch of 6, less half the spacing per byte of the last character.
constexpr float kWidth = 4, kSpacing = 2, kScale = 1;

float length(std::string_view text) {
  return textlength(measurereplacement(text), kWidth, kSpacing, kScale);
}

TEST(Measure, ByteLengthsAndLastWidths) {
  struct Case {
    std::string_view r;  // the rest of a text-record line
    long long k1, l1;
  } old[] = {
      {" \"ABC\n", 3, 1},
      {" \"A\x82\xA0\n", 3, 2},
      {" \"\n", 0, 1},                 // an empty text
      {" \"\x83\x5C\n", 2, 2},         // trail byte in ASCII range
      {"\n", -2, -1},                  // no quote at all: defined, if odd
  };
  for (const auto& c : old) {
    Textsize t = measureold(c.r);
    EXPECT_EQ(t.bytes, c.k1) << c.r;
    EXPECT_EQ(t.lastcharbytes, c.l1) << c.r;
  }
  struct {
    std::string_view ss;
    long long k2, l2;
  } replacement[] = {{"ABCDE", 5, 1}, {"\x82\xA0\x82\xA2", 4, 2}, {"", 0, 0}, {"\xB1", 1, 1}};
  for (const auto& c : replacement) {
    Textsize t = measurereplacement(c.ss);
    EXPECT_EQ(t.bytes, c.k2) << c.ss;
    EXPECT_EQ(t.lastcharbytes, c.l2) << c.ss;
  }
}

// A byte of every class that matters to the measure of an old text.
char randombyte(std::mt19937& rng) {
  static constexpr unsigned char kBytes[] = {'A', ' ', '"', 0x00, 0x40, 0x7E, 0x7F, 0x80,
                                             0x81, 0x9F, 0xA0, 0xB1, 0xE0, 0xFC, 0xFD, 0xFF};
  return static_cast<char>(kBytes[rng() % sizeof kBytes]);
}

// The rest of a text-record line: mostly a blank and `"` first, then
// random bytes up to a length below `most`, then the line end.
std::string randomrest(std::mt19937& rng, std::size_t most) {
  std::string r = rng() % 8 ? " \"" : "";
  const std::size_t len = rng() % most;
  while (r.size() < len) r += randombyte(rng);
  return r + '\n';
}

// An old text measured as it streams by, in pieces of any size, gives what
// the measure of the whole rest of the line gives: over many short lines
// of bytes of every class (invalid pairs and lead bytes cut off by the
// line end among them) and a few longer than a window.
TEST(Measure, OldTextInPiecesAsWhole) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200000; ++round) {
    const std::string r = randomrest(rng, round % 100 == 0 ? 200 : 12);
    const Textsize want = measureold(r);
    JTailWalk walk;
    for (std::size_t i = 0; i < r.size();) {
      const std::size_t n = std::min<std::size_t>(r.size() - i, 1 + rng() % 20);
      walk.feed(std::string_view(r).substr(i, n));
      i += n;
    }
    const Textsize got = measureold(walk);
    ASSERT_EQ(got.bytes, want.bytes);
    ASSERT_EQ(got.lastcharbytes, want.lastcharbytes) << "R of " << r.size() << " bytes";
  }
}

#if defined(__SSE2__)
constexpr bool kShortLines = true;  // measureoldline() takes short lines
#else
constexpr bool kShortLines = false;  // and leaves every line to the caller
#endif

// The old text measured straight from the buffer, its line end found on
// the way, gives what the measure of the line alone gives, wherever the
// line end falls in the windows; a line end too far on, or windows that
// would pass the end of the buffer, leave it to the caller.
TEST(Measure, ShortLineInTheBufferAsTheLineAlone) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200000; ++round) {
    const std::string r = randomrest(rng, 70);
    std::string span = r;
    const std::size_t room = rng() % 40;  // what the buffer holds after the line
    for (std::size_t i = 0; i < room; ++i) span += randombyte(rng);
    std::size_t length = 99;
    const Textsize got = measureoldline(span, length);
    const std::size_t windows = std::min<std::size_t>(span.size() / 16, 4) * 16;
    if (!kShortLines || r.size() >= 64 || r.size() > windows) {
      ASSERT_EQ(length, 0u) << "a line of " << r.size() << " bytes in " << span.size();
      continue;
    }
    const Textsize want = measureold(r);
    ASSERT_EQ(length, r.size());
    ASSERT_EQ(got.bytes, want.bytes);
    ASSERT_EQ(got.lastcharbytes, want.lastcharbytes) << "R of " << r.size() << " bytes";
  }
}

TEST(Measure, LengthsOfTheWorkedExample) {
  EXPECT_EQ(textlength(measureold(" \"ABC\n"), kWidth, kSpacing, kScale), 8.0f);
  EXPECT_EQ(length("ABCDE"), 14.0f);
  // Two full-width characters of width 4 with one spacing of 2 between.
  EXPECT_EQ(length("\x82\xA0\x82\xA2"), 10.0f);
  EXPECT_EQ(length(""), 0.0f);
  EXPECT_EQ(textlength({3, 1}, kWidth, kSpacing, 2.5f), 20.0f);  // the scale multiplies
}

TEST(Measure, AnchorShiftByMode) {
  struct Case {
    std::int16_t hii;
    float ch1f, ch2f, x2f, y2f;
    float x3f, y3f;
  } cases[] = {
      {0, 8, 14, 8, 0, 0, 0},
      {1, 8, 14, 8, 0, -3, 0},    // z = -0.375: the middle stays put
      {2, 8, 14, 8, 0, -6, 0},    // z = -0.75: the end stays put
      {2, 2, 4, 3, 4, -3, -4},    // AB to two two-byte characters: z = -1
      {2, 8, 0, 8, 2, 8, 2},      // empty replacement: to the old end
      {3, 8, 14, 8, 0, 0, 0},
      {-1, 8, 14, 8, 0, 0, 0},
      {1, 0, 14, 8, 0, 0, 0},     // no old length: no shift rather than inf or nan
      {2, 0, 0, 8, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Shift s = anchorshift(c.ch1f, c.ch2f, c.x2f, c.y2f, c.hii);
    EXPECT_EQ(s.x3f, c.x3f) << "mode " << c.hii << " ch1f " << c.ch1f;
    EXPECT_EQ(s.y3f, c.y3f) << "mode " << c.hii << " ch1f " << c.ch1f;
  }
  EXPECT_EQ(shifted(100, -3), 97.0);
}

// Where the precision is visible: values are rounded to float exactly where
// they are stored, and the new anchor is summed wider than float.
TEST(Measure, RoundsWhereFloatsAreStored) {
  // (1 + 2 + 2^-30) / 2 * 3 needs more than 24 bits; the length is rounded.
  float w = 1.0f + 0x1p-23f, d = 0x1p-24f;
  float got = textlength({3, 0}, w, d, 1.0f);
  long double exact = (static_cast<long double>(w) + d) / 2.0 * 3;
  EXPECT_EQ(got, static_cast<float>(exact));
  EXPECT_NE(static_cast<long double>(got), exact);
  // z = 1/3 is stored as a float before it scales the vector: 5 z then
  // rounds up to 1.66666675, where 5/3 unrounded would give 1.66666663.
  Shift s = anchorshift(3, 2, 5, 0, 2);
  EXPECT_EQ(s.x3f, 1.66666674613952637f);
  // x1f + x3f keeps bits that a float sum would lose.
  EXPECT_EQ(shifted(16777216.0f, 1.0f), 16777217.0);
}

// The new anchor as the host sums it: in extended precision, rounded once
// to double. Whatever shortcut shifted() takes must give these bits.
std::uint64_t extendedbits(float a, float b) {
  volatile double d = static_cast<double>(static_cast<long double>(a) + b);
  return std::bit_cast<std::uint64_t>(static_cast<double>(d));
}

// Both the one-coordinate and the two-coordinate sum of (a, b), each way
// round, against the extended sum, bit for bit (NaNs by their bits too).
void expectextendedsum(float a, float b) {
  const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const std::uint64_t ab = extendedbits(a, b), ba = extendedbits(b, a);
  ASSERT_EQ(std::bit_cast<std::uint64_t>(shifted(a, b)), ab)
      << std::hex << "a 0x" << f(a) << " b 0x" << f(b);
  ASSERT_EQ(std::bit_cast<std::uint64_t>(shifted(b, a)), ba)
      << std::hex << "a 0x" << f(b) << " b 0x" << f(a);
  const Anchor pair = shiftedanchor(a, b, {b, a});
  ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.x), ab) << std::hex << "x of 0x" << f(a);
  ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.y), ba) << std::hex << "y of 0x" << f(b);
  // Beside a sum that rounds twice in extended precision, each lane is
  // still its own.
  constexpr float kTwice = 0x1p-53f + 0x1p-76f;
  const Anchor mixed = shiftedanchor(a, 1.0f, {b, kTwice});
  ASSERT_EQ(std::bit_cast<std::uint64_t>(mixed.x), ab) << std::hex << "x of 0x" << f(a);
  ASSERT_EQ(std::bit_cast<std::uint64_t>(mixed.y), extendedbits(1.0f, kTwice));
  const Anchor swapped = shiftedanchor(1.0f, a, {kTwice, b});
  ASSERT_EQ(std::bit_cast<std::uint64_t>(swapped.x), extendedbits(1.0f, kTwice));
  ASSERT_EQ(std::bit_cast<std::uint64_t>(swapped.y), ab) << std::hex << "y of 0x" << f(a);
}

// The sums where a double sum and the extended one could part: exact sums,
// ties to even at double precision, sums that the extended precision
// rounds to a tie that double then rounds again (so one rounding and two
// differ), operands too far apart for a double, subnormals, the largest
// floats, infinities, NaNs of both signs and payloads, and signed zeros.
TEST(Measure, AnchorSumsAreTheExtendedSumsBitForBit) {
  const float inf = INFINITY, nan = std::bit_cast<float>(0x7FC00000u);
  const float cases[][2] = {
      {100, -3},
      {1, 0x1p-53f},                          // a tie in double: to even, 1
      {1, 0x1p-52f + 0x1p-53f},               // a tie: to even, up
      {1, 0x1p-53f + 0x1p-76f},               // over the tie, but extended rounds to it
      {-1, -(0x1p-53f + 0x1p-76f)},
      {1, 0x1p-53f - 0x1p-78f},               // under the tie
      {16777216, 1},                          // exact in double, not in float
      {0x1p100f, 0x1p-100f},                  // far apart: inexact in extended too
      {0x1p20f, 0x1p-20f},                    // 40 apart: exact in extended, not in double
      {0x1p28f * 1.5f, 0x1p-1f},              // 29 apart
      {0x1p-149f, 0x1p-149f},                 // the least subnormal
      {0x1p-149f, 1},
      {0x1p-126f, -0x1p-149f},
      {3.4028235e38f, 3.4028235e38f},         // past the float range, exact in double
      {3.4028235e38f, -3.4028235e38f},
      {inf, 1}, {inf, inf}, {inf, -inf}, {-inf, 0x1p-149f},
      {nan, 1}, {-nan, 1}, {nan, -nan}, {nan, inf},
      {std::bit_cast<float>(0x7F800001u), 2},  // a signalling NaN, quieted
      {std::bit_cast<float>(0xFFC12345u), std::bit_cast<float>(0x7FD00000u)},
      {0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {1, -1}, {-0.0f, 5},
      {1716.718f, -3.5f}, {-4158.19f, 133.4f},  // anchors of the kind drawings have
  };
  for (const auto& c : cases) expectextendedsum(c[0], c[1]);
}

// Over a sample of float patterns, each summed with partners at every
// distance of exponents that decides the way the sum goes (equal, 28 and
// 29 apart, where a double stops holding it, 40 and 41 apart, where the
// extended sum does) and with the patterns next to it.
TEST(Measure, AnchorSumsOverASweepOfPatterns) {
  for (std::uint64_t p = 0; p < (std::uint64_t{1} << 32); p += 65521) {
    const auto bits = static_cast<std::uint32_t>(p);
    const float a = std::bit_cast<float>(bits);
    for (int shift : {0, 1, 24, 28, 29, 30, 39, 40, 41, 64}) {
      for (std::uint32_t low : {0x000000u, 0x000001u, 0x400000u, 0x7FFFFFu, bits & 0x7FFFFFu}) {
        const std::uint32_t exponent = bits >> 23 & 0xFF;
        if (exponent < 1u + shift) continue;
        const std::uint32_t sign = (bits & 0x80000000u) ^ ((low & 1) << 31);
        const std::uint32_t partner = sign | (exponent - shift) << 23 | low;
        expectextendedsum(a, std::bit_cast<float>(partner));
      }
    }
    expectextendedsum(a, std::bit_cast<float>(bits + 1));
  }
}

}  // namespace
}  // namespace quornel

namespace quornel {
namespace {

// TextLengths remembers lengths and shift factors while the width,
// spacing and scale stay: over a run of texts whose sizes repeat, with each
// of the three changing alone now and then (zero and minus zero among
// them, which are different values here), in every alignment mode, every
// length, old and new, must be the one textlength() gives, and the shift
// made with its factor the one anchorshift() makes.
TEST(TextLengths, SameAsTextlengthAndAnchorshiftWhateverChanges) {
  const float widths[] = {4, 2.5f, 0.0f, -0.0f};
  const float spacings[] = {2, 0.25f, 0.0f, -0.0f};
  const float scales[] = {1, 50, 0.0f, -0.0f, 3.1f};
  const long long bytes[] = {-2, 0, 1, 3, 24, 63, 64, 200};
  const long long widthsof[] = {-1, 0, 1, 2, 3, 4};
  const float vectors[] = {0, -0.0f, 1, 361.1191f, -284.52f, 1e30f, INFINITY};
  const Textsize replacement{5, 2};
  std::mt19937 rng(4);
  for (std::int16_t hii : {0, 1, 2, 3}) {
    TextLengths lengths(replacement, hii);
    float w = widths[0], d = spacings[0], s = scales[0];
    for (int i = 0; i < 20000; ++i) {
      switch (rng() % 16) {
        case 0: w = widths[rng() % std::size(widths)]; break;
        case 1: d = spacings[rng() % std::size(spacings)]; break;
        case 2: s = scales[rng() % std::size(scales)]; break;
        default: break;
      }
      const Textsize t{bytes[rng() % std::size(bytes)], widthsof[rng() % std::size(widthsof)]};
      const float x2f = vectors[rng() % std::size(vectors)];
      const float y2f = vectors[rng() % std::size(vectors)];
      const TextLengths::Lengths got = lengths.of(t, w, d, s);
      const float ch1f = textlength(t, w, d, s), ch2f = textlength(replacement, w, d, s);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.ch1f), std::bit_cast<std::uint32_t>(ch1f))
          << "k " << t.bytes << " l " << t.lastcharbytes << " width " << w << " spacing " << d
          << " scale " << s;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.ch2f), std::bit_cast<std::uint32_t>(ch2f));
      const Shift want = anchorshift(ch1f, ch2f, x2f, y2f, hii);
      const Shift shift = anchorshift(got.factor, x2f, y2f);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(shift.x3f), std::bit_cast<std::uint32_t>(want.x3f))
          << "mode " << hii << " k " << t.bytes << " x2f " << x2f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(shift.y3f), std::bit_cast<std::uint32_t>(want.y3f))
          << "mode " << hii << " k " << t.bytes << " y2f " << y2f;
    }
  }
}

}  // namespace
}  // namespace quornel
