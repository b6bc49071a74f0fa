// readfloat and formatenumber take short cuts for the numbers drawings are
// made of (plain decimals read eight bytes at a time, seven digits printed
// from one rounded product). These tests hold the short cuts to <charconv>,
// which does the same conversions the long way: over the edge cases of each
// short cut and over fixed sweeps of the values a drawing holds.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bytes/numbers.h"
#include "support/bytes.h"
#include "support/widths.h"

namespace quornel {
namespace {

using testing::eachwidth;
using testing::escaped;

// What readfloat should give for `text` followed by `after`: the float
// <charconv> reads (none when no digit stands there), and the first byte
// left unread.
struct Expected {
  std::optional<float> value;
  char next;
};

Expected reference(std::string_view number, std::string_view after) {
  std::string_view digits = number;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size())
      << "test case out of range: " << escaped(number);
  return {v, after.empty() ? '\0' : after[0]};
}

// Reads one float from `text` with a reader of `bufsize` bytes and checks it
// against <charconv>, bit for bit, and the byte after it.
void expectread(std::string_view number, std::string_view after, std::size_t bufsize) {
  std::string text = " ";
  text.append(number).append(after);
  Expected want = reference(number, after);
  MemorySource src(text);
  TextReader in(src, bufsize);
  std::string scratch;
  std::optional<float> got = readfloat(in, scratch);
  ASSERT_TRUE(got) << escaped(text);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(*want.value))
      << escaped(number) << " read as " << *got << ", want " << *want.value;
  int next = in.peek();
  EXPECT_EQ(next, after.empty() ? kEnd : static_cast<unsigned char>(want.next)) << escaped(text);
}

// Enough bytes after the number that the eight-byte reads apply.
const std::string kRoom(48, ' ');

TEST(ReadFloatAgrees, PlainDecimalsAndWhatStopsThem) {
  struct Case {
    std::string_view text;
    std::size_t length;  // of the number; the rest is left for the next read
  } cases[] = {
      {"0 2", 1},           {"-0\n", 2},         {"+0x", 2},          {"7.5.5", 3},
      {"-4839.821 -3", 9},  {"3011.66\n", 7},    {"0.0001e", 6},      {".5-1", 2},
      {"-.5E", 3},          {"5.x", 2},           {"00012", 5},        {"-0.000", 6},
      // seven digits on each side, the most read eight bytes at a time
      {"1234567 ", 7},      {"1234567.1234567 ", 15},                 {"9999999.9999999\n", 15},
      {"0000000.0000001 ", 15},
      // eight digits or an exponent: the general path
      {"12345678 ", 8},     {"1.12345678 ", 10},  {"16777217 ", 8},    {"16777217.5 ", 10},
      {"2.5e3 ", 5},        {"7E-2 ", 4},         {"3E5.", 3},
      // an exponent letter without digits is left
      {"1e x", 1},          {"1.5e+x", 3},        {"2E-", 1},
  };
  for (const Case& c : cases) {
    std::string_view number = c.text.substr(0, c.length), after = c.text.substr(c.length);
    expectread(number, after, 8);  // too little buffered for the short cut
    expectread(number, std::string(after) + kRoom, std::size_t{1} << 16);
  }
}

// Random plain decimals of every shape the eight-byte reads take, read
// with room after them and, for comparison, from a reader too small for
// the short cut.
TEST(ReadFloatAgrees, RandomPlainDecimals) {
  std::mt19937_64 rng(20261220);
  for (int i = 0; i < 200000; ++i) {
    std::string n;
    switch (rng() % 4) {
      case 0: n += '-'; break;
      case 1: n += '+'; break;
      default: break;
    }
    int whole = static_cast<int>(rng() % 9), fraction = static_cast<int>(rng() % 9);
    for (int d = 0; d < whole; ++d) n += static_cast<char>('0' + rng() % 10);
    bool point = fraction > 0 || rng() % 4 == 0;
    if (point) n += '.';
    for (int d = 0; d < fraction; ++d) n += static_cast<char>('0' + rng() % 10);
    if (whole == 0 && fraction == 0) n += '0';
    if (!point && whole == 0) continue;
    std::string after = (rng() % 2 ? " " : "\n") + kRoom;
    expectread(n, after, rng() % 8 == 0 ? 16 : std::size_t{1} << 16);
  }
}

// What the reader gives for a number <charconv> may find out of range: the
// infinity or the zero with its sign, by the magnitude of the decimal.
float outofrange(const std::string& number) {
  const long double x = std::strtold(number.c_str(), nullptr);
  const float f = std::fabs(x) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
  return number[0] == '-' ? -f : f;
}

// Reads `number` followed by `after` and holds the float and the next byte
// to <charconv>'s, with room for the short cuts and from a reader too small
// for them.
void expectspelling(const std::string& number, std::string_view after) {
  std::string digits = number[0] == '+' ? number.substr(1) : number;
  float want = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), want);
  ASSERT_TRUE(end == digits.data() + digits.size()) << number;
  if (ec == std::errc::result_out_of_range) want = outofrange(number);
  for (std::size_t bufsize : {std::size_t{16}, std::size_t{1} << 16}) {
    std::string text = " " + number;
    text.append(after).append(kRoom);
    MemorySource src(text);
    TextReader in(src, bufsize);
    std::string scratch;
    std::optional<float> got = readfloat(in, scratch);
    ASSERT_TRUE(got) << escaped(text);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(want))
        << number << " read as " << *got << ", want " << want << " (buffer " << bufsize << ")";
    ASSERT_EQ(in.peek(), static_cast<unsigned char>(after[0])) << escaped(text);
  }
}

// Every shape of decimal up to nine digits before and after the point,
// with and without a point and an exponent part of either letter, every
// sign and one to four digits (leading zeros among them), exponents from
// none to far out of range; each with random digits and a different byte
// after it. The short cuts take some and hand the rest on, and every one
// must read as <charconv> reads it.
TEST(ReadFloatAgrees, EveryLengthAndExponent) {
  std::mt19937_64 rng(16);
  const std::string_view afters[] = {" ", "\n", "x", "e", "-", ".", "\""};
  std::vector<std::string> exponents = {""};
  for (const char* letter : {"e", "E"}) {
    for (const char* sign : {"", "+", "-"}) {
      for (int e : {0, 1, 2, 5, 7, 9, 10, 13, 15, 16, 22, 23, 30, 37, 38, 39, 44, 45, 46, 99,
                    100, 308, 999, 1000, 9999}) {
        std::string digits = std::to_string(e);
        exponents.push_back(letter + std::string(sign) + digits);
        if (digits.size() < 4) exponents.push_back(letter + std::string(sign) + "0" + digits);
      }
    }
  }
  int count = 0;
  for (int whole = 0; whole <= 9; ++whole) {
    for (int fraction = 0; fraction <= 9; ++fraction) {
      for (bool point : {false, true}) {
        if ((fraction > 0 && !point) || whole + fraction == 0) continue;
        for (const std::string& exponent : exponents) {
          std::string n;
          switch (rng() % 3) {
            case 0: n += '-'; break;
            case 1: n += '+'; break;
            default: break;
          }
          // a leading zero now and then, and a zero value now and then
          const bool zero = rng() % 16 == 0;
          for (int d = 0; d < whole; ++d) {
            n += static_cast<char>('0' + (zero || (d == 0 && rng() % 4 == 0) ? 0 : rng() % 10));
          }
          if (point) n += '.';
          for (int d = 0; d < fraction; ++d) n += static_cast<char>('0' + (zero ? 0 : rng() % 10));
          n += exponent;
          std::string_view after = afters[count++ % std::size(afters)];
          if (after == "." && !point && exponent.empty()) after = " ";  // "5." is a number
          expectspelling(n, after);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Decimals that lie very close to a point halfway between two floats: a
// double can round onto that point, and rounding it again to float would
// then go the wrong way.
TEST(ReadFloatAgrees, DecimalsNextToHalfwayPoints) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    auto bits = static_cast<std::uint32_t>(rng() % 0x7F000000) + 0x00800000;  // normal floats
    float f = std::bit_cast<float>(bits);
    double halfway = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2;
    for (int precision = 9; precision <= 17; ++precision) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, halfway, std::chars_format::general,
                             precision);
      std::string_view number(buf, static_cast<std::size_t>(r.ptr - buf));
      expectread(number, kRoom, std::size_t{1} << 16);
    }
  }
}

// The same near a halfway point with up to fourteen digits, seven on each
// side of the point and an exponent, as the short cut for exponents reads
// them: the one double division can land on the halfway point itself.
TEST(ReadFloatAgrees, ShortExponentFormsNextToHalfwayPoints) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 200000; ++i) {
    // normal floats from about 1e-15 to 1e15, where the exponent stays short
    auto bits = static_cast<std::uint32_t>(0x26000000 + rng() % (0x58000000 - 0x26000000));
    float f = std::bit_cast<float>(bits);
    double halfway = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2;
    const int precision = 8 + static_cast<int>(rng() % 6);  // 9 to 14 significant digits
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, halfway, std::chars_format::scientific,
                           precision - 1);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string digits(1, sci[0]);
    digits.append(sci.substr(2, e - 2));
    const auto whole = static_cast<std::size_t>(precision - 7);
    const int exp10 = std::stoi(std::string(sci.substr(e + 1))) - static_cast<int>(whole - 1);
    std::string number = digits.substr(0, whole);
    number += '.';
    number.append(digits, whole).append("e").append(std::to_string(exp10));
    expectread(number, kRoom, std::size_t{1} << 16);
  }
}

// Decimals of up to eight digits in all, the point anywhere among them, as
// close to a point halfway between two floats as eight digits come: the
// one division of the sixteen-byte short cut must not land on the halfway
// point. Each is also read one unit of its last digit up and down.
TEST(ReadFloatAgrees, EightDigitDecimalsNextToHalfwayPoints) {
  std::mt19937_64 rng(8);
  const auto low = std::bit_cast<std::uint32_t>(1e-7f), high = std::bit_cast<std::uint32_t>(1e8f);
  for (int i = 0; i < 100000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(low + rng() % (high - low)));
    const double halfway = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2;
    for (int decimals = 0; decimals <= 8; ++decimals) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, halfway, std::chars_format::fixed, decimals);
      std::string number(buf, static_cast<std::size_t>(r.ptr - buf));
      if (number.size() - (decimals > 0) > 8) continue;  // more than eight digits
      for (int step : {0, 1, -1}) {
        std::string n = number;
        // one unit of the last digit, carried or borrowed through the others
        for (std::size_t at = n.size(); step != 0 && at-- > 0;) {
          if (n[at] == '.') continue;
          const int d = n[at] - '0' + step;
          n[at] = static_cast<char>('0' + (d + 10) % 10);
          step = d < 0 ? -1 : d > 9 ? 1 : 0;
        }
        if (step != 0) continue;  // ran off the front
        // A buffer that holds the whole text, as the short cuts need, and no
        // larger: 2.7 million readers of 64 KiB took the sanitizers' build
        // past its time limit.
        expectread(n, kRoom, 128);
        if (HasFailure()) return;
      }
    }
  }
}

// readfloats() on `all` against readfloatinto() one number after another
// on `one`, both over the same text: the count, the bits of each number
// and where the readers stand after.
::testing::AssertionResult readsasonebyone(TextReader& one, TextReader& all) {
  std::string scratch;
  float want[4] = {-1, -1, -1, -1}, got[4] = {-1, -1, -1, -1};
  int wanted = 0;
  while (wanted < 4 && readfloatinto(one, want[wanted], scratch)) ++wanted;
  if (const int n = readfloats(all, got, 4, scratch); n != wanted) {
    return ::testing::AssertionFailure() << n << " numbers, not " << wanted;
  }
  for (int k = 0; k < 4; ++k) {
    if (std::bit_cast<std::uint32_t>(got[k]) != std::bit_cast<std::uint32_t>(want[k])) {
      return ::testing::AssertionFailure() << "number " << k << ": " << got[k] << ", not "
                                           << want[k];
    }
  }
  if (all.peek() != one.peek()) return ::testing::AssertionFailure() << "stands elsewhere";
  return ::testing::AssertionSuccess();
}

// readfloats reads a record's numbers out of one span; it must give what
// one readfloat after another gives, and stop where that would stop, with
// the processor's four-number reader and without it. The lines after the
// first few are records as the host writes them but at an edge of that
// reader: eight digits and nine, leading zeros, a point first or last,
// signs where they may and may not stand, a second point, empty numbers,
// the longest record of that form and one digit more, and eight-digit
// decimals next to a point halfway between two floats.
TEST(ReadFloats, SameAsOneReadAfterAnother) {
  const std::string_view texts[] = {
      "1 2 3 4 \"x\n", " -4839.821 3011.66\t0 -0.5e2 \"",  "1 2 x 4 5", "1\n2\n3\n4",
      "12345678 1.5 2.5 3.5 ", ".5 -.5 . 7", "1e 2 3 4", "+1 -2 +3 -4 +5",
      "1-2-3.5.5", "7.25-0.5+8-9",  // each number ends where the next begins
      " 12345678 -1234.5678 .12345678 -87654321. \"",
      " 123456789 1 2 3 \"", " 1 2 3 -123456789 \"", " 1 2 3 1234.56789 \"",
      " 00000001 -0000.001 +00.0000 -0 \"", " 0 -0 +0 -0. \"",
      " +.5 -.5 5. -5. \"", " . 1 2 3 \"", " 1 2 3 -. \"", " 1 2 3 - \"", " +- 1 2 3 \"",
      " 1 2 3 4-5 \"", " 1 2 3 4. 5 \"", " 1.2.3 4 5 6 \"", " 1 2 3 4..5 \"",
      " 1  2 3 4 \"", " 1 2 3 4  \"", "  1 2 3 4 \"", " 1 2 3 4\"", " 1 2 3 4\t\"",
      " 1 2 3 1e5 \"", " 1 2 3 4e \"", " 1 2 3 4\r\n",
      " -1234.5678 -1234.5678 -1234.5678 -1234.5678 \"",   // the longest: its end at byte 44
      " -1234.5678 -1234.5678 -1234.5678 -12345.6789 \"",  // nine digits at the end
      " 16777217 0.1 2.5e-1 33554431 \"", " 8388608.5 8388609.5 .000000015 99999999 \"",
      " 0.3 0.7 1.1 4.35 \"", " 9999999.5 -0.00000001 1.0000001 3.1415927 \"",
  };
  eachwidth([&](bool wide) {
    for (std::string_view t : texts) {
      // No room after, room for the one-number short cuts, and room for
      // the four-number readers (64 bytes from the record's first blank).
      for (std::size_t room : {std::size_t{0}, std::size_t{48}, std::size_t{64}}) {
        std::string text(t);
        text.append(room, ' ');
        for (std::size_t bufsize : {std::size_t{3}, std::size_t{1} << 16}) {
          MemorySource a(text), b(text);
          TextReader one(a, bufsize), all(b, bufsize);
          EXPECT_TRUE(readsasonebyone(one, all)) << escaped(text) << (wide ? ", AVX2" : "");
        }
      }
    }
  });
}

// Generated records: four numbers of the shapes the short cuts take and of
// others, with white space of every kind and length before each (and now
// and then a byte that stops the reading), read by readfloats out of a
// large buffer as the short cuts read them, and one number at a time
// through a buffer too small for any short cut. Every other record has
// one blank before each number, as the host writes them, for the short
// cut that reads a whole record's numbers at once.
TEST(ReadFloats, ShortCutsAgreeWithTheGeneralPathOnGeneratedRecords) {
  eachwidth([](bool wide) {
    std::mt19937_64 rng(44);
    const std::string_view spaces[] = {" ", " ", " ", "  ", "\t", "\n", " \r", "\v\f", "", "\x01"};
    const std::string_view numbers[] = {"0", "-0", "+7", "1736.3", "-4985.967", "12345678",
                                        "-1234.5678", "123456789", ".5", "-.25", "5.", "-",
                                        ".", "1.5e3", "2E-2", "1e", "9.99e-99", "7.5.5", "x"};
    for (int round = 0; round < 100000; ++round) {
      std::string text;
      const bool host = round % 2 == 0;
      for (int k = 0; k < 5; ++k) {
        text += host ? std::string_view(" ") : spaces[rng() % std::size(spaces)];
        if (rng() % 2) {
          text += numbers[rng() % std::size(numbers)];
        } else {  // random digits around a point
          if (rng() % 3 == 0) text += '-';
          for (std::uint64_t d = rng() % 9; d-- > 0;) text += static_cast<char>('0' + rng() % 10);
          if (rng() % 2) text += '.';
          for (std::uint64_t d = rng() % 9; d-- > 0;) text += static_cast<char>('0' + rng() % 10);
          if (rng() % 8 == 0) text += "e1";
        }
      }
      text += " \"x\n";
      text.append(rng() % 2 ? 96 : rng() % 48, ' ');
      MemorySource a(text), b(text);
      TextReader one(a, 3), all(b, std::size_t{1} << 16);
      ASSERT_TRUE(readsasonebyone(one, all)) << escaped(text) << (wide ? ", AVX2" : "");
      ASSERT_EQ(all.offset(), one.offset()) << escaped(text);
    }
  });
}

std::string formatted(double v) {
  char buf[kNumberChars];
  return std::string(buf, formatenumber(v, buf));
}

std::string reference(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

void expectformat(double v) {
  EXPECT_EQ(formatted(v), reference(v)) << std::hexfloat << v;
}

TEST(FormatEAgrees, EdgesOfTheShortCut) {
  std::vector<double> values = {
      1234567.5, 1234568.5, -1234567.5,  // exact ties at the seventh digit: to even
      0.00048828125,                     // 2^-11 = 4.8828125e-4, a tie
      9999999.5, 9999999.4999999995, 0.99999995, 9.9999995e-5,  // carries
      1e-16, 1e-17, 1e7, 9999999.0, 1e6, 999999.99999999988,
  };
  for (double edge : {0x1p-53, 0x1p23}) {  // where the short cut's binades end
    for (double v = std::nextafter(std::nextafter(edge, 0.0), 0.0), n = 0; n < 5;
         v = std::nextafter(v, INFINITY), ++n) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (int k = -18; k <= 9; ++k) {  // every power of ten and its neighbours
    double p = std::pow(10.0, k);
    for (double v = std::nextafter(std::nextafter(p, 0.0), 0.0), n = 0; n < 5;
         v = std::nextafter(v, INFINITY), ++n) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : values) expectformat(v);
}

// The values a text record prints: floats as read, and the sum of two
// floats rounded once to double; both signs, all magnitudes of a drawing.
TEST(FormatEAgrees, FloatsAndSumsOfFloats) {
  std::mt19937_64 rng(42);
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4099) {
    float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (std::isfinite(f)) expectformat(f);
  }
  for (int i = 0; i < 200000; ++i) {
    float a = static_cast<float>(static_cast<long long>(rng() % 200000001) - 100000000) /
              static_cast<float>(std::pow(10.0, static_cast<double>(rng() % 8)));
    float b = static_cast<float>(static_cast<long long>(rng() % 2000001) - 1000000) / 4096.0f;
    expectformat(static_cast<double>(static_cast<long double>(a) + b));
  }
}

}  // namespace
}  // namespace quornel
