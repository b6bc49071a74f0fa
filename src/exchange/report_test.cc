// The dry run's report against the rewrite itself: every text record of
// the rewritten bytes, in order, with the anchor and text the report gives,
// the line and old text of the input, and the counts of the whole pass.
#include "exchange/report.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/rewrite.h"
#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

// Holds its own strings because the views in a TextChange last only until the next record. oldcut
// stands last here, so a braced initializer follows this order and not that of TextChange.
struct Seen {
  std::uint64_t line;
  std::string tok, oldx, oldy, newx, newy, oldtext, newtext;
  bool oldcut;
};

class Collect final : public ChangeSink {
 public:
  void text(const TextChange& c) override {
    seen.push_back({c.line, std::string(c.tok), c.oldx, c.oldy, std::string(c.newx),
                    std::string(c.newy), std::string(c.oldtext), std::string(c.newtext), c.oldcut});
  }
  std::vector<Seen> seen;
};

// Reports on `input` with the same set-up as rewritebytes(), so that the two results can be
// compared. The header is read twice: the scan fills `st`, then a second reader starts again at
// byte 0, since reportrecords() copies the header as well as the records.
PassCounts report(std::string_view input, std::string_view ss, std::int16_t hii, Collect& to) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first);
  scanheader(scan, st);
  MemorySource second(input);
  TextReader in(second);
  return reportrecords(in, {st, {ss, measurereplacement(ss)}, hii}, to);
}

// The text records of rewritten bytes: token, new x, new y and text.
std::vector<std::vector<std::string>> textlines(const std::string& out) {
  std::vector<std::vector<std::string>> got;
  // The output closes with the saved lg and ly lines, each ended by CR LF, so find() meets an end
  // for every line. `at` moves on before the filter below, or a skipped line would be read again
  // forever.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end - at);
    at = end + 2;
    // The blank in third place tells a text record from longer tokens: cn2 has a digit there, and
    // so would ch1.
    if (line.size() < 3 || line[0] != 'c' || line[2] != ' ' ||
        std::string("hvsropt").find(line[1]) == std::string::npos) {
      continue;
    }
    std::vector<std::string> f;
    std::size_t p = 0;
    // Token, x, y and the two vector numbers are each followed by one blank, so p ends on the
    // quote. Cutting by count leaves blanks within the text alone. The vector is then erased,
    // which puts the text at index 3.
    for (int i = 0; i < 5; ++i) {
      const std::size_t sp = line.find(' ', p);
      f.push_back(line.substr(p, sp - p));
      p = sp + 1;
    }
    f.erase(f.begin() + 3, f.end());
    f.push_back(line.substr(p + 1));  // after the quote
    got.push_back(f);
  }
  return got;
}

const std::string kHeader =
    "hs 1 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\nhcw 4 6 4 4 4 4 4 4 4 4\r\n"
    "hcd 2 0 2 2 2 2 2 2 2 2\r\nlg0\r\nly1\r\ncn1\r\n#\r\n";

TEST(Report, SaysWhatTheRewriteWrites) {
  const std::string longtext(300, 'L');
  const std::string input = kHeader +
                            "ch 100 50 8 0 \"ABC\r\n"            // line 8
                            "1 2 3 4\r\n"
                            "lg1\r\ncn2\r\n"
                            "cv 10\r\n20\r\n3 4 \"\x82\xA0\x82\xA2\r\n"  // line 12, numbers on 3 lines
                            "cs 1 2 3 4 \"" + longtext + "\r\n"  // line 15
                            "co 1 2 3 4 \"";                     // line 16, no line end
  // The mode moves only the new anchor, so line numbers, old values and counts must be the same
  // for all three.
  for (std::int16_t hii : {0, 1, 2}) {
    SCOPED_TRACE(hii);
    Collect c;
    const PassCounts n = report(input, "ABCDE", hii, c);
    const std::string out = rewritebytes(input, "ABCDE", hii);
    const auto lines = textlines(out);
    ASSERT_EQ(c.seen.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(c.seen[i].tok, lines[i][0]);
      EXPECT_EQ(c.seen[i].newx, lines[i][1]);
      EXPECT_EQ(c.seen[i].newy, lines[i][2]);
      EXPECT_EQ(c.seen[i].newtext, lines[i][3]);
    }
    EXPECT_EQ(n.texts, 4u);
    EXPECT_EQ(n.others, 3u);  // the line record, lg1, cn2
    EXPECT_EQ(n.written, out.size());
    ASSERT_EQ(c.seen.size(), 4u);
    EXPECT_EQ(c.seen[0].line, 8u);
    EXPECT_EQ(c.seen[1].line, 12u);
    EXPECT_EQ(c.seen[2].line, 15u);
    EXPECT_EQ(c.seen[3].line, 16u);
    EXPECT_EQ(c.seen[0].oldx, "1.000000e+02");
    EXPECT_EQ(c.seen[0].oldy, "5.000000e+01");
    EXPECT_EQ(c.seen[1].oldx, "1.000000e+01");
    EXPECT_EQ(escaped(c.seen[0].oldtext), "ABC");
    EXPECT_EQ(escaped(c.seen[1].oldtext), escaped("\x82\xA0\x82\xA2"));
    // The first 128 of 300 bytes: the 131 bytes looked at hold no line end, which sets oldcut.
    EXPECT_EQ(c.seen[2].oldtext, longtext.substr(0, kOldHead));
    EXPECT_TRUE(c.seen[2].oldcut);
    EXPECT_FALSE(c.seen[0].oldcut);
    // The input ends right after the quote, so nothing is left once the blank and the quote are
    // dropped.
    EXPECT_EQ(c.seen[3].oldtext, "");
  }
}

// Random drawings: groups, styles, text records with numbers anywhere on
// their lines, other records between them.
std::string randomdrawing(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = kHeader;
  const int records = 1 + pick(400);
  for (int i = 0; i < records; ++i) {
    switch (pick(6)) {
      case 0: s += "lg" + std::to_string(pick(3)) + "\r\n"; break;
      case 1: s += "cn" + std::to_string(1 + pick(3)) + "\r\n"; break;
      case 2: s += std::to_string(pick(100)) + " 2 3 4\r\n"; break;
      default: {
        s += std::string("c") + "hvsropt"[pick(7)];
        for (int k = 0; k < 4; ++k) {
          // A line break may stand before each of the four numbers, the first included, so one
          // record can spread over five lines.
          s += pick(5) == 0 ? "\r\n" : " ";
          s += std::to_string(pick(2000) - 1000) + (pick(2) ? ".25" : "");
        }
        s += " \"" + std::string(static_cast<std::size_t>(pick(60)), 'T') +
             (pick(2) ? "\x82\xA0" : "") + "\r\n";
      }
    }
  }
  return s;
}

TEST(Report, AnchorsAreTheRewritesOnRandomDrawings) {
  // The fixed seed repeats the same drawings from run to run, so the round number in a failure
  // leads back to its input.
  std::mt19937 rng(15);
  for (int round = 0; round < 60; ++round) {
    const std::string input = randomdrawing(rng);
    const auto hii = static_cast<std::int16_t>(round % 3);
    Collect c;
    const PassCounts n = report(input, "\x95\x5CX", hii, c);
    const std::string out = rewritebytes(input, "\x95\x5CX", hii);
    const auto lines = textlines(out);
    ASSERT_EQ(c.seen.size(), lines.size()) << round;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(c.seen[i].newx, lines[i][1]) << round << " " << i;
      ASSERT_EQ(c.seen[i].newy, lines[i][2]) << round << " " << i;
    }
    EXPECT_EQ(n.texts, lines.size());
    EXPECT_EQ(n.written, out.size());
  }
}

}  // namespace
}  // namespace quornel
