// The parallel layer's promise: for every split, the bytes one plain pass
// writes, and the values where one pass leaves them. The hazards that the
// layer meets (see "How the layer keeps the promise" in parallel.cc) each
// get drawings that make its path run, shown by the layer's Tally.
#include "parallel/parallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exchange/header.h"
#include "exchange/measure.h"
#include "parallel/rewrite.h"
#include "support/bytes.h"
#include "support/drawings.h"
#include "support/fullsink.h"

namespace quornel {
namespace {

using testing::crlf;
using testing::escaped;
using testing::FullSink;
using testing::indentedchanges;
using testing::kHeader;
using testing::kLongReplacement;
using testing::kRecordPieces;
using testing::mixedrecords;
using testing::repeat;
using testing::threelines;

// However the record section is cut into blocks and stretches, and however
// many threads rewrite them, the output is that of one plain pass.
TEST(Parallel, EverySplitGivesThePlainOutput) {
  const std::string header = crlf(kHeader);
  std::vector<std::string> inputs;
  for (const char* piece : kRecordPieces) inputs.push_back(header + crlf(piece));
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    inputs.push_back(header + mixedrecords(3000 + 1000 * seed, seed));
  }
  inputs.push_back(header + "ch 1 2 3 4 \"no line end");
  inputs.push_back(header + "ch 1 2 3 4 \"x\npt a last line longer than a block");
  inputs.push_back(header + "pt a line longer than a block\nch 1 2 3 4 \"x" + "\x1A" + "ch 5\n");
  inputs.push_back(header + "ch 1 2\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n3 4 \"x\n");
  inputs.push_back(header + "ch 1 2 3 4 \"x\n   \n \n" + "\x1A" + "ch 5\n");
  const Split splits[] = {{1, 1, 16}, {1, 2, 16},  {1, 3, 40},  {1, 4, 64},
                          {2, 2, 97}, {3, 3, 300}, {4, 4, 1000}, {2, 8, 1 << 20},
                          {5, 5, 200}};
  for (const std::string& input : inputs) {
    for (std::int16_t hii : {0, 2}) {
      const std::string plain = rewritebytes(input, "NEW", hii);
      for (const Split& split : splits) {
        EXPECT_EQ(escaped(rewritebytes(input, "NEW", hii, split)), escaped(plain))
            << "mode " << hii << ", " << split.threads << " threads, " << split.stretches
            << " stretches, blocks of " << split.blockbytes << ", input " << escaped(input);
      }
    }
  }
}

// Records with a group or style switch every `every` records (none for
// 0), texts and passed-through lines mixed, and now and then a text whose
// numbers stand on three lines: cuts fall inside records, and between a
// switch and the texts it governs, at every block size.
std::string switched(std::size_t size, int every, std::uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  const char* switches[] = {"lg1\n", "cn2\n", "lg0\n", "cn1\n", " lg1\n", "cn3\n"};
  std::string out;
  for (std::uint32_t k = 1; out.size() < size; ++k) {
    const std::uint32_t r = next();
    if (every > 0 && k % every == 0) {
      out += switches[r % std::size(switches)];
    } else if (r % 13 == 0) {
      out += "ch " + std::to_string(r % 50) + "\n  2\n" + std::to_string(r % 9) + " 1 \"M\n";
    } else if (r % 3 == 0) {
      out += " 1 2 3 " + std::to_string(r % 1000) + "\n";
    } else {
      out += "ch " + std::to_string(r % 100) + " 2 " + std::to_string(4 + r % 7) + " 0 \"AB\n";
    }
  }
  return out;
}

// For every block size of a table, thread count and density of group and
// style switches, the output is the plain pass's.
TEST(Parallel, EveryDensityOfSwitchesGivesThePlainOutput) {
  const std::string header = crlf(kHeader);
  const std::size_t blocks[] = {16, 64, 250, 1000, 4096, 65536};
  for (const int every : {1, 3, 17, 200, 0}) {
    const std::string input =
        header + crlf(switched(24000, every, 7 + static_cast<std::uint32_t>(every)));
    const std::string plain = rewritebytes(input, "NEWTXT", 1);
    for (const std::size_t bytes : blocks) {
      for (const int threads : {1, 2, 3, 5, 8}) {
        const Split split{threads, threads, bytes};
        EXPECT_EQ(escaped(rewritebytes(input, "NEWTXT", 1, split)), escaped(plain))
            << "a switch every " << every << " records, " << threads
            << " threads, blocks of " << bytes;
      }
    }
  }
}

// A record section rewritten with kHeader's tables and mode 2: by the
// plain pass alone, or by the parallel layer.
struct Ran {
  std::string out;
  Values values;  // where the pass's values ended
  Tally tally;
  std::uint64_t texts = 0;  // the text records it counted
};

// The lines of a rewritten record section that start with a text
// record's token: a pass writes each text record as one line.
std::uint64_t textlines(std::string_view out) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t nl = out.find('\n', at);
    if (nl == std::string_view::npos) nl = out.size() - 1;
    if (lineof(out.substr(at, nl + 1 - at)) == Record::text) ++n;
    at = nl + 1;
  }
  return n;
}

Ran rewriteby(std::string_view records, std::string_view ss, const Split* split) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  const std::string input = crlf(records);
  MemorySource src(input);
  TextReader in(src);
  StringSink sink;
  TextWriter out(sink);
  RecordPass p(in, out, {st, {ss, measurereplacement(ss)}, 2});
  Ran r;
  if (split) {
    r.tally = rewriteparallel(p, *split);
  } else {
    p.until(UINT64_MAX);
  }
  out.flush();
  r.out = std::move(sink.out);
  r.values = p.values;
  r.texts = p.texts;
  return r;
}

// Texts after every group and style change: a stretch that starts after a
// change it does not see guesses wrong.
std::string changes() {
  const std::string texts = repeat("ch 1 2 8 0 \"ABC\n", 30);
  return repeat("lg1\n" + texts + "cn2\n" + texts + "lg0\n" + texts + "cn1\n" + texts, 10);
}

// Texts whose second number fails, after texts that give it: a stretch
// that starts at one of them guesses the numbers of a text before it.
std::string keptnumbers() {
  std::string out;
  for (int i = 0; i < 800; ++i) {
    out += "ch 1 " + std::to_string(i % 7) + " " + std::to_string(8 + i % 5) + " 0 \"ABC\n";
    out += "ct 5 x\nct 6 x\n";
  }
  return out;
}

// Group 1 (scale 0), records without texts, then "lg0" again, which sets
// the scale that the header left: texts after it in a stretch that began
// in group 1 use the scale their own stretch set, though it equals the
// guess.
std::string sameagain() {
  return repeat("lg1\n" + repeat("pt 1 2\n", 40) + "lg0\n" + repeat("ch 1 2 8 0 \"ABC\n", 40), 12);
}

// Texts without old text and group changes between them: with the longest
// replacement, a stretch's output outgrows it long before its end, and
// the join writes the rest, changes included, which the stretches of the
// next block, rewritten before that join, have not seen.
std::string staleafteroutgrown() {
  const std::string texts = repeat("ch 1 2 3 4\n", 700);
  return repeat(texts + "lg1\n" + texts + "lg0\n", 12);
}

using Counter = std::uint64_t Tally::*;

struct Hazard {
  const char* what;
  std::string records;
  std::string_view ss;
  Split split;
  std::vector<Counter> ran;   // each of these is above 0
  std::vector<Counter> none;  // each of these is 0
};

std::vector<Hazard> hazards() {
  const std::string texts = repeat("ch 1 2 3 4 \"A\n", 2000);
  return {
      {"stretches that line up are taken as they are", texts, "ABCDE", {3, 4, 4096},
       {&Tally::blocks, &Tally::taken},
       {&Tally::redone, &Tally::rewritten, &Tally::outgrown, &Tally::longlines}},
      {"a record over a line end into the next stretch: that one is redone",
       repeat(threelines(), 200), "ABCDE", {3, 4, 4096}, {&Tally::taken, &Tally::redone}, {}},
      {"a record that reaches its block's end is undone and done again",
       repeat(threelines(), 200), "ABCDE", {2, 1, 1000}, {&Tally::taken, &Tally::blockends}, {}},
      {"a stretch whose output grows large stops, the rest streamed",
       repeat("ch 1 2 3 4\n", 6000), kLongReplacement, {2, 2, 32768},
       {&Tally::taken, &Tally::outgrown}, {}},
      // Within a block the crew writes them again, with the values the
      // stretches before ended with; the join finds them right.
      {"texts after a change before their stretch are written again", indentedchanges(),
       "ABCDE", {3, 4, 4096}, {&Tally::taken, &Tally::settled},
       {&Tally::redone, &Tally::rewritten}},
      {"a stretch guesses from the group and style lines before it", changes(), "ABCDE",
       {3, 4, 4096}, {&Tally::blocks, &Tally::taken},
       {&Tally::redone, &Tally::settled, &Tally::rewritten}},
      {"numbers kept from a text before the stretch are written again", keptnumbers(), "ABCDE",
       {3, 4, 4096}, {&Tally::taken, &Tally::settled}, {&Tally::redone, &Tally::rewritten}},
      {"a group set to the scale it had counts as set", sameagain(), "ABCDE", {3, 4, 4096},
       {&Tally::taken}, {}},
      {"a line longer than a block goes the plain way",
       repeat("ch 1 2 3 4 \"A\n", 100) + "pt " + std::string(5000, 'q') + "\n" +
           repeat("ch 1 2 3 4 \"A\n", 300),
       "ABCDE", {2, 2, 1024}, {&Tally::longlines, &Tally::taken}, {}},
      {"a drawing under a quarter of a block is the plain pass's alone",
       repeat("ch 1 2 3 4 \"A\n", 10), "ABCDE", {4, 4, 4096}, {&Tally::restbytes},
       {&Tally::blocks, &Tally::taken}},
      {"the small rest after the blocks is the plain pass's", repeat("ch 1 2 3 4 \"A\n", 360),
       "ABCDE", {4, 4, 4096}, {&Tally::blocks, &Tally::restbytes}, {}},
      // The pipeline: the stretches of a block are rewritten before the block
      // before it is joined. A crew of one thread rewrites them at once, so
      // that they are all done when that join begins.
      {"a record over a block's start: the next block's first stretch is redone",
       repeat(threelines(), 200), "ABCDE", {2, 2, 1000}, {&Tally::crossed, &Tally::redone}, {}},
      {"a join that goes the plain way after the next block's stretches are done",
       repeat(threelines(), 200), "ABCDE", {1, 3, 1000},
       {&Tally::blocks, &Tally::blockends, &Tally::crossed, &Tally::redone, &Tally::taken}, {}},
      {"a change the block before made past its stretches' stops: the guess is stale",
       staleafteroutgrown(), kLongReplacement, {2, 2, 32768},
       {&Tally::outgrown, &Tally::stale, &Tally::rewritten, &Tally::taken}, {}},
      {"the same with the next block's stretches done before the join",
       staleafteroutgrown(), kLongReplacement, {1, 2, 32768},
       {&Tally::outgrown, &Tally::stale, &Tally::rewritten, &Tally::taken}, {}},
      {"changes whose stretches line up leave no guess stale", indentedchanges(), "ABCDE",
       {3, 4, 4096}, {&Tally::blocks, &Tally::settled}, {&Tally::stale, &Tally::crossed}},
  };
}

std::string show(const Tally& t) {
  return "blocks " + std::to_string(t.blocks) + ", long lines " + std::to_string(t.longlines) +
         ", taken " + std::to_string(t.taken) + ", redone " + std::to_string(t.redone) +
         ", block ends " + std::to_string(t.blockends) + ", outgrown " +
         std::to_string(t.outgrown) + ", written again " + std::to_string(t.rewritten) +
         ", settled " + std::to_string(t.settled) +
         ", rest " + std::to_string(t.restbytes) + ", stale " + std::to_string(t.stale) +
         ", crossed " + std::to_string(t.crossed);
}

// Each hazard's path runs, and still the bytes and the values at the end
// are those of one plain pass.
TEST(Parallel, EachHazardTakesItsPath) {
  for (const Hazard& h : hazards()) {
    SCOPED_TRACE(h.what);
    const Ran plain = rewriteby(h.records, h.ss, nullptr);
    const Ran split = rewriteby(h.records, h.ss, &h.split);
    EXPECT_EQ(escaped(split.out), escaped(plain.out));
    EXPECT_TRUE(split.values.samevalues(plain.values));
    EXPECT_EQ(split.texts, plain.texts);  // each text record once, however it was written
    EXPECT_EQ(plain.texts, textlines(plain.out));
    for (Counter c : h.ran) EXPECT_GT(split.tally.*c, 0u) << show(split.tally);
    for (Counter c : h.none) EXPECT_EQ(split.tally.*c, 0u) << show(split.tally);
  }
}

// A quarter of the lines starting with a text record's token makes a block
// mostly texts; tokens that only look like one do not count.
TEST(Parallel, MostlyTextsCountsTheLinesThatStartWithAText) {
  struct Case {
    const char* block;
    bool want;
  } cases[] = {
      {"", false},
      {"ch 1 2 3 4 \"A", true},  // no line end
      {"ch 1 2 3 4 \"A\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n", true},
      {"ct 1 2 3 4 \"A\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n", false},
      {"cv\t1\n2\n\n\n", true},
      {"ch1 1 2 3 4 \"A\n", false},  // not a text record
      {"cn1\nci 1 2 3\n", false},
      {" ch 1 2 3 4 \"A\n", false},  // only line starts count
  };
  for (const Case& c : cases) EXPECT_EQ(mostlytexts(c.block), c.want) << escaped(c.block);
}

// The crew is the count the split gives, on a drawing of texts as on one
// of lines (the driver has chosen it), and the output is the plain pass's
// either way.
TEST(Parallel, TheCrewIsTheCountGiven) {
  const std::string texts = repeat("ch 1 2 8 0 \"ABC\n", 400);
  const std::string lines = repeat(" 1 2 3 4\n 5 6 7 8\n 9 10 11 12\n ch 1\n", 400);
  struct Case {
    std::string records;
    Split split;
    int crew;
  } cases[] = {
      {texts, {6, 6, 1024}, 6},
      {texts, {2, 2, 1024}, 2},
      {lines, {2, 2, 1024}, 2},
      {texts, {3, 3, 1024}, 3},
  };
  for (const Case& c : cases) {
    const Ran plain = rewriteby(c.records, "NEW", nullptr);
    const Ran split = rewriteby(c.records, "NEW", &c.split);
    EXPECT_EQ(split.tally.crew, c.crew) << escaped(c.records.substr(0, 40));
    EXPECT_EQ(escaped(split.out), escaped(plain.out));
  }
}

// Output that fails while the crew rewrites the next block: the pass stops
// early, its threads ended, and what got out is the start of the plain
// output. With one thread the next block's stretches were done before the
// join that failed.
TEST(Parallel, FailedOutputStopsThePassWithABlockInFlight) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  const std::string input = crlf(repeat(changes() + repeat(threelines(), 40), 30));
  const std::string plain = rewriteby(repeat(changes() + repeat(threelines(), 40), 30), "ABCDE",
                                      nullptr).out;
  const Split splits[] = {{4, 4, 4096}, {2, 2, 1000}, {1, 3, 1000}, {3, 3, 65536}};
  for (const Split& split : splits) {
    for (std::size_t room : {std::size_t{0}, std::size_t{5000}, plain.size() / 3}) {
      SCOPED_TRACE(std::to_string(split.threads) + " threads, blocks of " +
                   std::to_string(split.blockbytes) + ", room " + std::to_string(room));
      MemorySource src(input);
      TextReader in(src, 1024);
      FullSink sink(room);
      TextWriter out(sink, 1024);
      RecordPass p(in, out, {st, {"ABCDE", measurereplacement("ABCDE")}, 2});
      const Tally tally = rewriteparallel(p, split);
      EXPECT_FALSE(out.flush());
      EXPECT_GT(tally.blocks, 0u);
      EXPECT_LT(in.offset(), input.size() / 2);
      EXPECT_EQ(escaped(sink.out), escaped(plain.substr(0, sink.out.size())));
    }
  }
}

}  // namespace
}  // namespace quornel
