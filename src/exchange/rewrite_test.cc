/*
 * Feeds byte strings to rewritebytes() and compares the complete output, escaped so that control
 * and high bytes show in a failure. The record cases share one header and state only the record
 * section, around which the test builds the expected frame. The whole-file cases spell out each CR
 * LF instead, since the frame and the end of input are their subject. The last test uses lines far
 * longer than those of the tables. No test passes a Split, so the default one applies throughout.
 */
#include "exchange/rewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/bytes.h"
#include "support/drawings.h"

namespace quornel {
namespace {

using testing::crlf;
using testing::escaped;
using testing::kHeader;

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
constexpr std::string_view bytes(const char (&s)[N]) {
  // The length comes from the array type, as a string_view made from a plain pointer would stop at
  // the first NUL. N counts the terminating byte, hence the 1 taken off.
  return {s, N - 1};
}

struct Case {
  const char* what;
  std::string_view records;  // after kHeader, "\n" written as CR LF
  std::string_view ss;
  // How much of the shift (old length - new length) / old length, taken along the vector, the
  // anchor gets: none for 0, half for 1, all for 2. ABC to ABCDE gives (8 - 14) / 8 = -0.75, which
  // is -6 on the vector (8, 0), so x = 100 becomes 100, 97 or 94.
  std::int16_t hii;
  std::string_view want;     // the record section of the output
};

// The worked example: old ABC (length 8), new ABCDE (length 14), anchor
// (100, 50), vector (8, 0).
const Case kRecords[] = {
    {"mode 0 keeps the start", "ch 100 50 8 0 \"ABC\n", "ABCDE", 0,
     "ch 1.000000e+02 5.000000e+01 8.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"mode 1 keeps the middle", "ch 100 50 8 0 \"ABC\n", "ABCDE", 1,
     "ch 9.700000e+01 5.000000e+01 8.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"mode 2 keeps the end", "ch 100 50 8 0 \"ABC\n", "ABCDE", 2,
     "ch 9.400000e+01 5.000000e+01 8.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"a slanted text moves along its vector", "cv 10 20 3 4 \"AB\n", "\x82\xA0\x82\xA2", 2,
     "cv 7.000000e+00 1.600000e+01 3.000000e+00 4.000000e+00 \"\x82\xA0\x82\xA2\n"},
    {"every text token", "cs 0 0 1 1 \"a\ncr 0 0 1 1 \"a\nco 0 0 1 1 \"a\ncp 0 0 1 1 \"a\nct 0 0 1 1 \"a\n",
     "", 0,
     "cs 0.000000e+00 0.000000e+00 1.000000e+00 1.000000e+00 \"\n"
     "cr 0.000000e+00 0.000000e+00 1.000000e+00 1.000000e+00 \"\n"
     "co 0.000000e+00 0.000000e+00 1.000000e+00 1.000000e+00 \"\n"
     "cp 0.000000e+00 0.000000e+00 1.000000e+00 1.000000e+00 \"\n"
     "ct 0.000000e+00 0.000000e+00 1.000000e+00 1.000000e+00 \"\n"},
    {"an empty replacement moves the start to the old end", "ch 0 0 8 0 \"ABC\n", "", 2,
     "ch 8.000000e+00 0.000000e+00 8.000000e+00 0.000000e+00 \"\n"},
    {"a style token between texts changes the measure",
     "ch 100 0 9 0 \"ABC\ncn2\nch 100 0 9 0 \"ABC\n", "ABCDE", 2,
     "ch 9.325000e+01 0.000000e+00 9.000000e+00 0.000000e+00 \"ABCDE\ncn2\n"
     "ch 9.400000e+01 0.000000e+00 9.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"scale 0 gives no shift, and lg takes the scale", "lg1\nch 1 0 8 0 \"ABC\nlg0\nch 1 0 8 0 \"ABC\n",
     "ABCDE", 2,
     "lg1\nch 1.000000e+00 0.000000e+00 8.000000e+00 0.000000e+00 \"ABCDE\nlg0\n"
     "ch -5.000000e+00 0.000000e+00 8.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"groups and styles out of range select nothing", "lg10\ncn0\ncn\ncn11\nch 1 0 8 0 \"ABC\n",
     "ABCDE", 2,
     "lg10\ncn0\ncn\ncn11\nch -5.000000e+00 0.000000e+00 8.000000e+00 0.000000e+00 \"ABCDE\n"},
    {"attribute tokens stand alone on a line", "ly2 lt1 lc3 pn1 lgA\n", "", 0,
     "ly2\nlt1\nlc3\npn1\nlgA\n"},
    {"other records pass through with an empty line", "ci 10 20 5\n-12.5 30 40 50\n", "", 0,
     "ci  10 20 5\n\n-12.5  30 40 50\n\n"},
    {"a prefix test wins: ch1 is no text record", "ch1 1 2 3 4 \"x\n", "", 0,
     "ch1  1 2 3 4 \"x\n\n"},
    {"blanks before the token go, after it stay", "   pt   1  2 \n", "", 0, "pt    1  2 \n\n"},
    {"numbers may span lines", "ch 1\n2\n3 4 \"A\n", "B", 0,
     "ch 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"B\n"},
    {"a bad number keeps it and the rest from the text before",
     "ch 1 2 3 4 \"A\nct 5 x 7 8 \"A\n", "B", 0,
     "ch 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"B\n"
     "ct 5.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"B\n"},
    {"a token of any length stays whole", "x123456789012345678901234567890 y\n", "", 0,
     "x123456789012345678901234567890  y\n\n"},
    {"a full-width blank separates nothing", "a\x81\x40" "b c\n", "", 0,
     "a\x81\x40" "b  c\n\n"},
};

TEST(Rewrite, Records) {
  const std::string head = crlf("hd\n" + std::string(kHeader));
  // The closing tokens are those of the header, so this stays the same for cases whose records
  // select another group, such as lg1.
  const std::string tail = crlf("lg0\nly1\n");
  for (const Case& c : kRecords) {
    std::string input = crlf(std::string(kHeader) + std::string(c.records));
    std::string got = rewritebytes(input, c.ss, c.hii);
    EXPECT_EQ(escaped(got), escaped(head + crlf(c.want) + tail)) << c.what;
  }
}

// Whole files, for what happens around the header and at the end of input.
TEST(Rewrite, WholeFiles) {
  struct File {
    const char* what;
    std::string_view input;  // bytes as they stand
    // The complete output. Where the header has no lg or ly, their closing lines are still
    // written, but empty: an empty input gives hd, # and two empty lines.
    std::string_view want;
  } files[] = {
      {"header only", "lg0\r\nly1\r\n#\r\n", "hd\r\nlg0\r\nly1\r\n#\r\nlg0\r\nly1\r\n"},
      {"empty file", "", "hd\r\n#\r\n\r\n\r\n"},
      {"no # line: all header, no records", "a\r\nb #\r\n", "hd\r\na\r\nb #\r\n#\r\n\r\n\r\n"},
      {"# only as a whole line ends the header", "#A\r\n# \r\n#\r\nx\r\n",
       "hd\r\n#A\r\n# \r\n#\r\nx \r\n\r\n\r\n\r\n"},
      {"a last header line gets its line end", "a\r\nb", "hd\r\na\r\nb\r\n#\r\n\r\n\r\n"},
      {"a last # without line end ends the header", "a\r\n#", "hd\r\na\r\n#\r\n\r\n\r\n"},
      {"a last token is written once", "#\r\nfoo", "hd\r\n#\r\nfoo \r\n\r\n\r\n"},
      {"a last rest without line end", "#\r\nfoo bar", "hd\r\n#\r\nfoo  bar\r\n\r\n\r\n"},
      {"a last text without line end is measured whole", "hs 1\r\nhcw 4\r\nhcd 2\r\ncn1\r\n#\r\nch 0 0 8 0 \"ABC",
       "hd\r\nhs 1\r\nhcw 4\r\nhcd 2\r\ncn1\r\n#\r\n"
       "ch 8.000000e+00 0.000000e+00 8.000000e+00 0.000000e+00 \"\r\n\r\n\r\n"},
      {"a text token at the very end", "#\r\nch", "hd\r\n#\r\nch 0.000000e+00 0.000000e+00 "
       "0.000000e+00 0.000000e+00 \"\r\n\r\n\r\n"},
      {"CR anywhere is dropped, Ctrl-Z ends the input", "a\rb\r\n#\r\nx y\x1Az w\r\n",
       "hd\r\nab\r\n#\r\nx  y\r\n\r\n\r\n"},
      {"NUL bytes are data", bytes("a\0\r\n#\r\nx\0y \0\r\n"),
       bytes("hd\r\na\0\r\n#\r\nx\0y  \0\r\n\r\n\r\n\r\n")},
      {"the saved tokens are those of the header", "lgB\r\nly12345\r\n#\r\nlg1\r\nly2\r\n",
       "hd\r\nlgB\r\nly12345\r\n#\r\nlg1\r\nly2\r\nlgB\r\nly12345\r\n"},
  };
  // With an empty replacement, mode 2 moves the start by the whole vector, which is why the case
  // with ABC at x = 0 and vector (8, 0) expects 8.
  for (const File& f : files) {
    EXPECT_EQ(escaped(rewritebytes(f.input, "", 2)), escaped(f.want)) << f.what;
  }
}

// Lines and tokens of any length are handled whole.
TEST(Rewrite, LongLinesStayWhole) {
  std::string longtext(300, 'A');
  std::string longrest(1000, 'b');
  // A # is appended to this line below, so the header must go on past it to the line that is #
  // alone.
  std::string longheader(300, 'h');
  std::string input = crlf("hs 1\nhcw 4\nhcd 2\ncn1\n" + longheader + "#\n#\n" + "ch 0 0 " +
                           std::to_string(2 * 300 + 2) + " 0 \"" + longtext + "\nz " + longrest +
                           "\n");
  // Old length is 3 * 300 - 1 = 899; new "A" is 2; mode 2 moves the start by
  // z = 897 / 899 of the vector 602, with z rounded to 0.99777532 first.
  std::string got = rewritebytes(input, "A", 2);
  // The last digit of the anchor depends on single precision: 602 * 897 / 899 is 600.66073 and
  // would print as 6.006607e+02, but the float nearest to 602 times the rounded z is about
  // 600.66077. The four line ends after the long rest are its own, the empty line that follows
  // such a record, and the empty lines for the lg and ly that this header lacks.
  std::string want = crlf("hd\nhs 1\nhcw 4\nhcd 2\ncn1\n" + longheader + "#\n#\n" +
                          "ch 6.006608e+02 0.000000e+00 6.020000e+02 0.000000e+00 \"A\n" +
                          "z  " + longrest + "\n\n\n\n");
  EXPECT_EQ(escaped(got), escaped(want));
}

}  // namespace
}  // namespace quornel
