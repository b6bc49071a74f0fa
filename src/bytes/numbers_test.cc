#include "bytes/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reader.h"
#include "support/widths.h"

namespace quornel {
namespace {

using testing::drain;
using testing::eachwidth;
using testing::escaped;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ReadFloat, ReadsOneNumberAndLeavesTheRest) {
  struct Case {
    std::string_view input;
    std::optional<float> want;
    std::string_view left;  // what the next read sees
  } cases[] = {
      // well-formed numbers, white space and line ends before them skipped
      {"12.5 x", 12.5f, " x"},
      {" \t\n-3\n", -3.0f, "\n"},
      {"+.5", 0.5f, ""},
      {"5.", 5.0f, ""},
      {"1e5", 1e5f, ""},
      {"1.5E-3y", 1.5e-3f, "y"},
      {"1.2.3", 1.2f, ".3"},                      // one point only
      {"0x1A", 0.0f, "x1A"},                      // no hexadecimal
      // an exponent letter without digits is not part of the number
      {"1e", 1.0f, "e"},
      {"2E-", 2.0f, "E-"},
      {"3e+x", 3.0f, "e+x"},
      // no number: the sign or point taken is lost, the stopping byte stays
      {"x", std::nullopt, "x"},
      {"-x", std::nullopt, "x"},
      {"+-1", std::nullopt, "-1"},
      {".", std::nullopt, ""},
      {"-.e1", std::nullopt, "e1"},
      {"inf", std::nullopt, "inf"},
      {"\x81\x40" "1", std::nullopt, "\x81\x40" "1"},
      {"", std::nullopt, ""},
      // rounded once, to the nearest float
      {"16777217", 16777216.0f, ""},
      {"1.00000005960464477625798673798840354720596224069595336914062",
       1.00000011920928955078125f, ""},          // via double it would give 1
      {"0.000000000000000000000000000000000000000000001", 1e-45f, ""},
      // out of range: infinity or zero, with the sign
      {"1e39", kInf, ""},
      {"-123456789012345678901234567890123456789012", -kInf, ""},
      {"1e-50", 0.0f, ""},
      {"1e99999999999999999999", kInf, ""},
  };
  for (const auto& c : cases) {
    MemorySource src(c.input);
    TextReader in(src, 16);
    std::string scratch;
    std::optional<float> got = readfloat(in, scratch);
    EXPECT_EQ(got, c.want) << escaped(c.input);
    EXPECT_EQ(escaped(drain(in)), escaped(c.left)) << escaped(c.input);
  }
}

// The reading of a number that holds its whole text, however long, and
// converts it in one go: what readfloat gives, by a road that needs no
// argument about how many digits matter. Gives the value (none when no
// number stands there) and the bytes taken.
struct Whole {
  std::optional<float> value;
  std::size_t taken;
};

Whole wholenumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::strchr(" \t\n\v\f\r", s[i])) ++i;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  std::string text;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (digit(i)) digits = true;
    else if (s[i] == '.' && !point) point = true;
    else break;
    text += s[i];
  }
  if (!digits) return {std::nullopt, i};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1 + (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-'));
    if (digit(j)) {
      text += s.substr(i, j - i);
      for (i = j; digit(i); ++i) text += s[i];
    }
  }
  if (text[0] == '+') text.erase(0, 1);
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Above or below the range by the place of the first significant digit.
    long long exp = 0;
    std::string_view m = text;
    if (std::size_t e = m.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view d = m.substr(e + 1);
      const bool negative = d[0] == '-';
      if (d[0] == '-' || d[0] == '+') d.remove_prefix(1);
      for (char c : d) exp = std::min(exp * 10 + (c - '0'), 1'000'000'000LL);
      if (negative) exp = -exp;
      m = m.substr(0, e);
    }
    if (m[0] == '-') m.remove_prefix(1);
    std::size_t pointat = std::min(m.find('.'), m.size());
    std::size_t lead = m.find_first_not_of("0.");
    long long place = lead < pointat ? static_cast<long long>(pointat - lead)
                                     : static_cast<long long>(pointat) - static_cast<long long>(lead);
    v = place + exp > 0 ? kInf : 0.0f;
    if (text[0] == '-') v = -v;
  }
  return {v, i};
}

// Numbers far longer than any kept digit count, leading zeros, points,
// exponents with and without digits, signs lost before a failed read:
// readfloat must give the value and leave the bytes that the whole text
// does.
TEST(ReadFloat, LongNumbersReadAsTheirWholeText) {
  std::mt19937 rng(20261220);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Exact decimal expansions of floats and of points halfway between two:
  // the places where one digit far out decides the rounding.
  std::vector<std::string> edges;
  for (double d : {0x1p-149, 0x1.8p-149, 0x1.000001p0, 0x1.fffffep127, 0x1.ffffffp127,
                   0x1.0000018p-126, 3.0 * 0x1p-150, 16777217.0}) {
    char buf[2048];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1100);
    std::string t(buf, r.ptr);
    t.erase(t.find_last_not_of('0') + 1);
    edges.push_back(t);
  }
  auto piece = [&]() -> std::string {
    switch (pick(12)) {
      case 0: return std::string(static_cast<std::size_t>(pick(1500)), '0');
      case 1: return std::string(static_cast<std::size_t>(pick(1500)), static_cast<char>('0' + pick(10)));
      case 2: return edges[static_cast<std::size_t>(pick(static_cast<int>(edges.size())))];
      case 3: return ".";
      case 4: return pick(2) ? "e" : "E";
      case 5: return pick(2) ? "-" : "+";
      case 6: return " ";
      case 7: return "x";
      case 8: return "1";
      default: return std::to_string(pick(100000));
    }
  };
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    for (int k = pick(6) + 1; k > 0; --k) s += piece();
    for (std::size_t buffer : {std::size_t{16}, std::size_t{1} << 16}) {
      const Whole want = wholenumber(s);
      MemorySource src(s);
      TextReader in(src, buffer);
      std::string scratch;
      std::optional<float> got = readfloat(in, scratch);
      ASSERT_EQ(got.has_value(), want.value.has_value()) << escaped(s);
      if (got) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(*want.value))
            << escaped(s) << " gives " << *got << ", not " << *want.value;
      }
      ASSERT_EQ(in.offset(), want.taken) << escaped(s);
      ASSERT_LE(scratch.capacity(), 4096u) << "the number text grows with the input";
    }
  }
}

TEST(ReadFloat, KeepsTheSignOfZeroAndTinyValues) {
  for (std::string_view s : {"-0", "-1e-60"}) {
    MemorySource src(s);
    TextReader in(src);
    std::string scratch;
    std::optional<float> got = readfloat(in, scratch);
    ASSERT_TRUE(got) << s;
    EXPECT_EQ(*got, 0.0f) << s;
    EXPECT_TRUE(std::signbit(*got)) << s;
  }
}

TEST(ParseDouble, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string_view s;
    std::optional<double> want;
  } cases[] = {
      {"2", 2.0},        {" 1.9x", 1.9},     {"-0.7", -0.7},  {"65538", 65538.0},
      {"1e", 1.0},       {"x", std::nullopt}, {"", std::nullopt},
      {"\x80" "1", std::nullopt},            {"1e400", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsedouble(c.s), c.want) << escaped(c.s);
}

TEST(ParseInteger, ReadsDecimalAndHexadecimal) {
  struct Case {
    std::string_view s;
    int base;
    long long want;
  } cases[] = {
      {"3", 10, 3},       {"+7", 10, 7},     {"-3", 10, -3},   {"12z", 10, 12},
      {"", 10, 0},        {"x", 10, 0},      {"-", 10, 0},     {"0x3", 10, 0},
      {"A", 16, 10},      {"f", 16, 15},     {"0x1f", 16, 31}, {"0X", 16, 0},
      {"-0xA", 16, -10},  {"g", 16, 0},      {"10", 16, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(parseinteger(c.s, c.base), c.want) << c.s;
  // Too large for an int stays too large, without overflow.
  EXPECT_GT(parseinteger("9999999999", 10), std::numeric_limits<int>::max());
  EXPECT_GT(parseinteger("FFFFFFFFFF", 16), std::numeric_limits<int>::max());
  EXPECT_GT(parseinteger(std::string(300, '9'), 10), std::numeric_limits<int>::max());
}

TEST(FormatE, PrintsLikeTheCLocale) {
  struct Case {
    double v;
    std::string_view want;
  } cases[] = {
      {94.0, "9.400000e+01"},
      {-0.5, "-5.000000e-01"},
      {0.0, "0.000000e+00"},
      {-0.0, "-0.000000e+00"},
      {100.0, "1.000000e+02"},
      {123456789.0, "1.234568e+08"},
      {9.9999996e5, "1.000000e+06"},   // rounding carries into the exponent
      {0.125e-5, "1.250000e-06"},
      {1.0000005, "1.000001e+00"},     // the double just above the halfway point
      {1e-300, "1.000000e-300"},
      {3.4028234663852886e38, "3.402823e+38"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) {
    char buf[kNumberChars];
    EXPECT_EQ(std::string_view(buf, formatenumber(c.v, buf)), c.want);
  }
}

// " a b c d" for the four values, each as formatenumber() prints it alone.
std::string onebyone(const double (&v)[4]) {
  std::string want;
  for (double x : v) {
    char buf[kNumberChars];
    want += ' ';
    want.append(buf, formatenumber(x, buf));
  }
  return want;
}

// What formatnumbers() gives for the four, checked to stay inside its room.
std::string fourprinted(const double (&v)[4]) {
  constexpr std::size_t kRoom = 4 * (1 + kNumberChars);
  char buf[kRoom + 16];
  std::memset(buf, '#', sizeof buf);
  const std::size_t n = formatnumbers(v, buf);
  EXPECT_EQ(std::string(buf + kRoom, 16), std::string(16, '#'));
  return {buf, n};
}

// The four numbers of a record printed at once are the bytes of each
// printed alone, in every lane and beside every other kind of value: those
// of the wide short cut, those it leaves to the one-number printer (then
// all four go that way), the plain 0 that way copies, and the rounding
// edges; with the AVX2 paths and without.
TEST(FormatE, FourAtOnceAsOneByOne) {
  eachwidth([](bool wide) {
    const double kinds[] = {
        0.0, -0.0, 1.0, -94.0, 9.9999996e5, 1.0000005, 0.125e-5, 8388607.75,
        8388608.0,                             // 2^23: past the short cut
        0x1p-53, 0x1.fffffffffffffp-54,        // the short cut's lowest binade, and below
        9999999.5, 1234567.5, 0.00012345675,   // ties and near-ties of the seventh digit
        5e-324, 1e-300, 3.4028234663852886e38, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::quiet_NaN(), 197.3f + 0.125f, -4839.821f,
    };
    for (double a : kinds) {
      for (double b : kinds) {
        for (double c : kinds) {
          for (double d : kinds) {
            const double v[4] = {a, b, c, d};
            ASSERT_EQ(fourprinted(v), onebyone(v))
                << a << " " << b << " " << c << " " << d << (wide ? ", AVX2" : "");
          }
        }
      }
    }
    // Doubles of every binade the short cut takes and a little beyond, as
    // the anchors are (floats summed and rounded to double), and numbers of
    // seven digits and a half, which lie on a tie or next to one.
    std::mt19937_64 rng(20261221);
    for (int i = 0; i < 200'000; ++i) {
      double v[4];
      for (double& x : v) {
        const std::uint64_t bits = rng();
        if (bits % 16 == 0) {
          x = (static_cast<double>(1'000'000 + bits % 9'000'000) + 0.5) *
              std::pow(10.0, static_cast<int>(bits >> 40) % 20 - 12);
        } else {
          const std::uint64_t binade = 1023 - 56 + (bits >> 58) % 82;
          x = std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFULL) | binade << 52);
        }
      }
      ASSERT_EQ(fourprinted(v), onebyone(v))
          << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << (wide ? ", AVX2" : "");
    }
  });
}

}  // namespace
}  // namespace quornel
