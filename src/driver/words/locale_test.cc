#include "driver/words/locale.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

TEST(Locale, WellFormedUtf8) {
  struct Case {
    std::string_view bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"ABC", true},
      {"\xE9\x83\xA8\xE5\xB1\x8B", true},          // U+90E8 U+5C4B
      {"\xC2\x80\xDF\xBF", true},                  // U+0080, U+07FF
      {"\xEF\xBF\xBF\xF0\x90\x80\x80", true},      // U+FFFF, U+10000
      {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
      {"\xF0\x9F\x98\x80", true},                  // U+1F600
      {"\x95\x94\x89\xAE", false},                 // Shift-JIS: a stray continuation
      {"\x82\xA0", false},
      {"\xE9\x83", false},                         // cut short
      {"A\xE9", false},
      {"\xC0\xAF", false},  {"\xC1\xBF", false},   // overlong
      {"\xE0\x9F\xBF", false}, {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},                     // the surrogate U+D800
      {"\xF4\x90\x80\x80", false},                 // past U+10FFFF
      {"\xF5\x80\x80\x80", false}, {"\xFF", false},
      {"\xE9\x41\xA8", false},                     // ASCII inside a sequence
  };
  for (const auto& c : cases) EXPECT_EQ(isutf8(c.bytes), c.utf8) << escaped(c.bytes);
  EXPECT_TRUE(plainascii("A \x7F"));
  EXPECT_FALSE(plainascii("A\x80"));
}

// A converter that knows two kanji and the full-width star, by their code
// points.
std::string spell(char32_t c, std::string_view) {
  static const std::map<char32_t, std::string> known = {
      {0x90E8, "\x95\x94"}, {0x5C4B, "\x89\xAE"}, {0x2606, "\x81\x99"}};
  auto it = known.find(c);
  return it == known.end() ? "" : it->second;
}

TEST(Locale, Utf8ToShiftJis) {
  struct Case {
    std::string_view utf8, sjis;
    std::vector<char32_t> missing;
  } cases[] = {
      {"", "", {}},
      {"ROOM \\ 2", "ROOM \\ 2", {}},  // ASCII as it is, backslash included
      {"\xE9\x83\xA8\xE5\xB1\x8B" "2", "\x95\x94\x89\xAE" "2", {}},
      // Characters without a form become "?" and are named once each.
      {"A\xF0\x9F\x98\x80" "B\xF0\x9F\x98\x80\xC3\xA9\xE2\x98\x86",
       "A?B??\x81\x99",
       {0x1F600, 0xE9}},
  };
  for (const auto& c : cases) {
    SjisText got = utf8tosjis(c.utf8, spell);
    EXPECT_EQ(escaped(got.text), escaped(c.sjis)) << escaped(c.utf8);
    EXPECT_EQ(got.missing, c.missing) << escaped(c.utf8);
  }
}

}  // namespace
}  // namespace quornel

namespace quornel {
namespace {

// A typed text as the drawing gets it, the same on every platform: the
// characters that the Shift-JIS tables read differently (one row for each
// reading, so that a platform whose table has only one of them is caught),
// and what every table agrees on. UTF-8 written as escapes.
TEST(Locale, TypedTextGivesTheSameShiftJisOnEveryPlatform) {
  struct Case {
    const char* what;
    std::string_view utf8, sjis;
    std::vector<char32_t> missing;
  } cases[] = {
      // The WAVE DASH family: one two-byte form for both readings.
      {"WAVE DASH", "\xE3\x80\x9C", "\x81\x60", {}},
      {"FULLWIDTH TILDE", "\xEF\xBD\x9E", "\x81\x60", {}},
      {"DOUBLE VERTICAL LINE", "\xE2\x80\x96", "\x81\x61", {}},
      {"PARALLEL TO", "\xE2\x88\xA5", "\x81\x61", {}},
      {"MINUS SIGN", "\xE2\x88\x92", "\x81\x7C", {}},
      {"FULLWIDTH HYPHEN-MINUS", "\xEF\xBC\x8D", "\x81\x7C", {}},
      {"CENT SIGN", "\xC2\xA2", "\x81\x91", {}},
      {"FULLWIDTH CENT SIGN", "\xEF\xBF\xA0", "\x81\x91", {}},
      {"POUND SIGN", "\xC2\xA3", "\x81\x92", {}},
      {"FULLWIDTH POUND SIGN", "\xEF\xBF\xA1", "\x81\x92", {}},
      {"NOT SIGN", "\xC2\xAC", "\x81\xCA", {}},
      {"FULLWIDTH NOT SIGN", "\xEF\xBF\xA2", "\x81\xCA", {}},
      {"HORIZONTAL BAR", "\xE2\x80\x95", "\x81\x5C", {}},
      {"EM DASH", "\xE2\x80\x94", "\x81\x5C", {}},
      // JIS X 0201's two: narrow, one byte each.
      {"YEN SIGN", "\xC2\xA5" "100", "\x5C" "100", {}},
      {"OVERLINE", "\xE2\x80\xBE", "\x7E", {}},
      {"FULLWIDTH YEN SIGN", "\xEF\xBF\xA5", "\x81\x8F", {}},
      // What every table agrees on.
      {"kanji", "\xE9\x83\xA8\xE5\xB1\x8B", "\x95\x94\x89\xAE", {}},
      {"katakana and hiragana", "\xE3\x82\xA2\xE3\x81\x82", "\x83\x41\x82\xA0", {}},
      {"half-width katakana", "\xEF\xBD\xB1", "\xB1", {}},
      {"ASCII, backslash and tilde as they are", "A\\~", "A\\~", {}},
      // No form: "?", named once.
      {"emoji", "A\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "A??", {0x1F600}},
      {"e acute", "\xC3\xA9", "?", {0xE9}},
  };
  for (const auto& c : cases) {
    SjisText got;
    ASSERT_TRUE(sjisofutf8(c.utf8, got)) << c.what;
    EXPECT_EQ(escaped(got.text), escaped(c.sjis)) << c.what;
    EXPECT_EQ(got.missing, c.missing) << c.what;
  }
}

}  // namespace
}  // namespace quornel
