// The model of the format that the fuzzer and the hostile-input tests hold
// the rewrite against must itself be right, and must notice a wrong byte:
// otherwise those tests would pass whatever the rewrite did. Outputs here
// are written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "exchange_model.h"

namespace reliability {
namespace {

using namespace std::literals;

struct Known {
  const char* what;
  std::string_view input, ss;
  std::int16_t hii;
  std::string_view output;
};

const Known kKnown[] = {
    // A small drawing in CR LF: header copied, text rewritten, "ci" passed
    // through with its extra line end, "lg1" echoed, lgs and lys at the end.
    {"plain", "lg0\r\nly1\r\n#\r\nch 100 50 8 0 \"ABC\r\nci 10 20 5\r\nlg1\r\n", "ABCDE", 0,
     "hd\r\nlg0\r\nly1\r\n#\r\nch 1.000000e+02 5.000000e+01 8.000000e+00 0.000000e+00 "
     "\"ABCDE\r\nci  10 20 5\r\n\r\nlg1\r\nlg0\r\nly1\r\n"},
    // No line ends on disk but LF, a number that fails and carries the
    // earlier ones over, and a token that is the last thing in the file.
    {"edges", "#\nch 1 2 3 4 \"a\nch 5 x\nxx", "", 0,
     "hd\r\n#\r\nch 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"\r\n"
     "ch 5.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"\r\nxx \r\n\r\n\r\n"},
    // CRs dropped, Ctrl-Z ends the file, a NUL is an ordinary byte, -0 comes
    // out as 0 when nothing moves it.
    {"text mode", "a\rb\r\n#\r\nch -0 0 -0 1 \"t\r\nx\0y 1\r\n\x1alg9\r\n"sv, "S", 3,
     "hd\r\nab\r\n#\r\nch 0.000000e+00 0.000000e+00 -0.000000e+00 1.000000e+00 \"S\r\n"
     "x\0y  1\r\n\r\n\r\n\r\n"sv},
};

TEST(Model, AgreesWithOutputsWrittenByHand) {
  for (const Known& k : kKnown) {
    EXPECT_EQ(quornel::model::compare(k.input, k.ss, k.hii, k.output), "") << k.what;
  }
}

// One byte wrong anywhere is a finding.
TEST(Model, NoticesEveryKindOfWrongOutput) {
  const Known& k = kKnown[0];
  const std::string good(k.output);
  struct Change {
    const char* what;
    std::string_view from, to;
  };
  const Change changes[] = {
      {"header byte", "lg0\r\nly1\r\n#", "lg1\r\nly1\r\n#"},
      {"replacement text", "\"ABCDE", "\"ABCD"},
      {"vector", "8.000000e+00", "8.000001e+00"},
      {"anchor in mode 0", "1.000000e+02", "1.000000e+03"},
      {"number layout", "5.000000e+01", "50"},
      {"rest of a passed-through line", "ci  10 20 5", "ci  10 20 6"},
      {"extra line end", "20 5\r\n\r\n", "20 5\r\n"},
      {"CR of a line end", "lg1\r\nlg0", "lg1\nlg0"},
      {"saved ly token", "lg0\r\nly1\r\n", "lg0\r\n"},
  };
  for (const Change& c : changes) {
    std::string bad = good;
    std::size_t at = c.what == std::string_view("saved ly token") ? bad.rfind(c.from)
                                                                   : bad.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    bad.replace(at, c.from.size(), c.to);
    EXPECT_NE(quornel::model::compare(k.input, k.ss, k.hii, bad), "") << c.what;
  }
  EXPECT_NE(quornel::model::compare(k.input, k.ss, k.hii, good + "x"), "") << "a byte too many";
  EXPECT_NE(quornel::model::compare(k.input, k.ss, k.hii, good.substr(0, good.size() - 1)), "")
      << "a byte too few";
}

// In modes 1 and 2 the anchor comes from the length arithmetic: any number
// in the right layout stands, but the vector must still be the one read.
TEST(Model, LeavesTheMovedAnchorToTheArithmetic) {
  const std::string_view input = "#\r\nch 100 50 8 0 \"ABC\r\n";
  const std::string_view line = "hd\r\n#\r\nch %s 5.000000e+01 %s 0.000000e+00 \"X\r\n\r\n\r\n";
  auto output = [&](std::string_view x, std::string_view dx) {
    std::string s(line);
    s.replace(s.find("%s"), 2, x);
    s.replace(s.find("%s"), 2, dx);
    return s;
  };
  EXPECT_EQ(quornel::model::compare(input, "X", 2, output("9.700000e+01", "8.000000e+00")), "");
  EXPECT_NE(quornel::model::compare(input, "X", 0, output("9.700000e+01", "8.000000e+00")), "");
  EXPECT_NE(quornel::model::compare(input, "X", 2, output("9.700000e+01", "9.000000e+00")), "");
  EXPECT_NE(quornel::model::compare(input, "X", 1, output("97", "8.000000e+00")), "");
}

}  // namespace
}  // namespace reliability
