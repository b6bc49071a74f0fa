#include "exchange/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/bytes.h"
#include "support/reader.h"

namespace quornel {
namespace {

using testing::drain;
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

}  // namespace
}  // namespace quornel
