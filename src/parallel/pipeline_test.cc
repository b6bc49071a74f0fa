// The pipeline's promise: for every chunk size, look-ahead and count of
// threads, the bytes one plain pass writes, and the values and the count of
// texts where one pass leaves them. Each way it keeps the promise (see "How
// the pipeline keeps the promise" in pipeline.cc) gets a drawing that makes
// it run, shown by the pipeline's tally.
#include "parallel/pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/rewrite.h"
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

// Texts and lines, a group or style switch every `every` records (none for
// 0), some of them indented, which the reading thread does not take for
// switches, and now and then a text whose numbers stand on three lines or
// whose numbers fail after the first, which keeps those of the text before.
std::string switched(std::size_t size, int every, std::uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  const char* switches[] = {"lg1\n", "cn2\n", "lg0\n", "cn1\n", " lg1\n", "  cn3\n", "lgF\n"};
  std::string out;
  for (std::uint32_t k = 1; out.size() < size; ++k) {
    const std::uint32_t r = next();
    if (every > 0 && k % every == 0) {
      out += switches[r % std::size(switches)];
    } else if (r % 13 == 0) {
      out += "ch " + std::to_string(r % 50) + "\n  2\n" + std::to_string(r % 9) + " 1 \"M\n";
    } else if (r % 11 == 0) {
      out += "cv " + std::to_string(r % 70) + " x \"kept\n";
    } else if (r % 3 == 0) {
      out += " 1 2 3 " + std::to_string(r % 1000) + "\n";
    } else {
      out += "ch " + std::to_string(r % 100) + " 2 " + std::to_string(4 + r % 7) + " 0 \"AB\n";
    }
  }
  return out;
}

// What a rewrite of a record section with kHeader's tables gave.
struct Ran {
  std::string out;
  Values values;  // where the pass's values ended
  std::uint64_t texts = 0;
  PipeTally tally;
};

// The record section `records` rewritten in mode `mode` by the plain pass
// alone (no `pipe`) or by the pipeline, read through a buffer of `buffer`
// bytes.
Ran rewriteby(std::string_view records, std::string_view ss, const Pipe* pipe,
              std::int16_t mode = 2, std::size_t buffer = TextReader::kDefaultBuffer) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  MemorySource src(records);
  TextReader in(src, buffer);
  StringSink sink;
  TextWriter out(sink);
  RecordPass p(in, out, {st, {ss, measurereplacement(ss)}, mode});
  Ran r;
  if (pipe) {
    r.tally = rewritepipeline(p, *pipe);
  } else {
    p.until(UINT64_MAX);
  }
  out.flush();
  r.out = std::move(sink.out);
  r.values = p.values;
  r.texts = p.texts;
  return r;
}

std::string show(const PipeTally& t) {
  return "chunks " + std::to_string(t.chunks) + ", taken " + std::to_string(t.taken) +
         ", guessed " + std::to_string(t.guessed) + ", shifted " + std::to_string(t.shifted) +
         ", cut short " + std::to_string(t.cutshort) + ", swallowed " +
         std::to_string(t.swallowed) + ", long line " + std::to_string(t.longline) +
         ", handed on " + std::to_string(t.handedon) + ", threads " + std::to_string(t.threads);
}

void expectplain(const Ran& plain, const Ran& piped, const std::string& what) {
  EXPECT_EQ(escaped(piped.out), escaped(plain.out)) << what << "; " << show(piped.tally);
  EXPECT_TRUE(piped.values.samevalues(plain.values)) << what;
  EXPECT_EQ(piped.texts, plain.texts) << what;
}

// Every chunk size from a byte up, look-aheads from a byte to more than a
// chunk, and every count of threads from none beside the caller's: the
// plain pass's bytes, values and count, on drawings whose records run over
// line ends at every cut and whose switches fall next to every cut.
TEST(Pipeline, EveryCutGivesThePlainOutput) {
  std::vector<std::string> inputs;
  for (const char* piece : kRecordPieces) inputs.push_back(crlf(repeat(piece, 3)));
  inputs.push_back(crlf(mixedrecords(3000, 1)));
  inputs.push_back(crlf(switched(3000, 3, 5)));
  inputs.push_back(crlf(repeat(threelines(), 6) + switched(600, 1, 9)));
  inputs.push_back("");
  inputs.push_back("ch 1 2 3 4 \"no line end");
  inputs.push_back("ch 1 2\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n3 4 \"x\n");
  inputs.push_back("ch 1 2 3 4 \"x\n   \n \n\x1A" "ch 5\n");
  inputs.push_back("pt a line longer than a chunk, " + std::string(300, 'q') + "\nch 1 2 3 4\n");
  const std::size_t chunks[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 1 << 16};
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const std::string& input = inputs[n];
    for (std::int16_t mode : {0, 2}) {
      const Ran plain = rewriteby(input, "NEW", nullptr, mode);
      for (const std::size_t chunk : chunks) {
        for (const std::size_t ahead : {std::size_t{1}, std::size_t{40}, std::size_t{250}, chunk}) {
          for (const int threads : {0, 1, 3}) {
            const Pipe pipe{threads, chunk, ahead, 0, false};
            expectplain(plain, rewriteby(input, "NEW", &pipe, mode, 64),
                        "input " + std::to_string(n) + ", mode " + std::to_string(mode) +
                            ", chunks of " + std::to_string(chunk) + ", look-ahead " +
                            std::to_string(ahead) + ", " + std::to_string(threads) + " threads");
          }
        }
      }
    }
  }
}

// Larger drawings, every density of switches, guessing as the driver's
// runs do and guessing blind, every count of threads and of slots.
TEST(Pipeline, EveryDensityOfSwitchesGivesThePlainOutput) {
  for (const int every : {1, 3, 17, 200, 0}) {
    const std::string input = crlf(switched(30000, every, 7 + static_cast<std::uint32_t>(every)));
    const Ran plain = rewriteby(input, "NEWTXT", nullptr, 1);
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{250}, std::size_t{4096}}) {
      for (const int threads : {0, 1, 2, 5}) {
        for (const int slots : {1, 0}) {
          for (const bool blind : {false, true}) {
            const Pipe pipe{threads, chunk, 256, slots, blind};
            expectplain(plain, rewriteby(input, "NEWTXT", &pipe, 1),
                        "a switch every " + std::to_string(every) + " records, chunks of " +
                            std::to_string(chunk) + ", " + std::to_string(threads) +
                            " threads, " + std::to_string(slots) + " slots" +
                            (blind ? ", blind" : ""));
          }
        }
      }
    }
  }
}

using Counter = std::uint64_t PipeTally::*;

struct Hazard {
  const char* what;
  std::string records;
  std::string_view ss;
  Pipe pipe;
  std::vector<Counter> ran;   // each of these is above 0
  std::vector<Counter> none;  // each of these is 0
};

std::vector<Hazard> hazards() {
  const std::string texts = crlf(repeat("ch 1 2 3 4 \"A\n", 3000));
  return {
      {"chunks that line up are written as their threads made them", texts, "ABCDE",
       {3, 4096, 512, 0, false}, {&PipeTally::chunks, &PipeTally::taken},
       {&PipeTally::guessed, &PipeTally::shifted, &PipeTally::cutshort, &PipeTally::handedon}},
      {"a guess that was wrong: the chunk is written again", crlf(indentedchanges()), "ABCDE",
       {0, 1024, 512, 0, true}, {&PipeTally::taken, &PipeTally::guessed},
       {&PipeTally::shifted, &PipeTally::handedon}},
      {"a record over a cut into the next chunk: that one is written again",
       crlf(repeat(threelines() + "ch 1 2 3 4 \"A\n", 100)), "ABCDE", {0, 150, 512, 0, false},
       {&PipeTally::taken, &PipeTally::shifted}, {&PipeTally::handedon}},
      {"a record over a whole chunk", crlf(repeat(threelines(), 100)), "ABCDE",
       {0, 1, 512, 0, false}, {&PipeTally::taken, &PipeTally::swallowed},
       {&PipeTally::handedon}},
      {"a chunk whose output grows large stops, the writer goes on",
       crlf(repeat("ch 1 2 3 4\n", 9000)), kLongReplacement, {2, 32768, 512, 0, false},
       {&PipeTally::taken, &PipeTally::cutshort}, {&PipeTally::handedon}},
      {"a record past the look-ahead: the plain pass takes the rest",
       crlf(repeat("ch 1 2 3 4 \"A\n", 200) + repeat(threelines(), 20) +
            repeat("ch 1 2 3 4 \"A\n", 200)),
       "ABCDE", {2, 150, 16, 0, false},
       {&PipeTally::taken, &PipeTally::cutshort, &PipeTally::handedon}, {}},
      {"a line longer than a chunk: the plain pass takes the rest",
       crlf(repeat("ch 1 2 3 4 \"A\n", 300) + "pt " + std::string(5000, 'q') + "\n" +
            repeat("ch 1 2 3 4 \"A\n", 300)),
       "ABCDE", {2, 1024, 512, 0, false}, {&PipeTally::taken, &PipeTally::longline},
       {&PipeTally::handedon}},
  };
}

// Each hazard's path runs, and still the bytes, the values at the end and
// the count of texts are those of one plain pass.
TEST(Pipeline, EachHazardTakesItsPath) {
  for (const Hazard& h : hazards()) {
    SCOPED_TRACE(h.what);
    const Ran plain = rewriteby(h.records, h.ss, nullptr);
    const Ran piped = rewriteby(h.records, h.ss, &h.pipe);
    expectplain(plain, piped, h.what);
    for (Counter c : h.ran) EXPECT_GT(piped.tally.*c, 0u) << show(piped.tally);
    for (Counter c : h.none) EXPECT_EQ(piped.tally.*c, 0u) << show(piped.tally);
  }
}

// The threads started are those asked for, and the frame of a whole
// rewrite (the header, the saved tokens read again at the end) around the
// pipeline gives the plain rewrite's bytes.
TEST(Pipeline, AWholeRewriteStartsTheThreadsAskedFor) {
  const std::string input = crlf(kHeader) + crlf(switched(20000, 40, 3));
  const std::string plain = rewritebytes(input, "NEW", 2);
  for (const int threads : {0, 1, 3, 6}) {
    PipeTally tally;
    const std::string piped = rewritebytes(
        input, "NEW", 2, [&](TextReader& in, TextWriter& out, const Settings& s) {
          rewritewith(in, out, s, [&](RecordPass& p) {
            tally = rewritepipeline(p, {threads, 1024, 256, 0, false});
          });
        });
    EXPECT_EQ(escaped(piped), escaped(plain)) << threads << " threads";
    EXPECT_EQ(tally.threads, threads);
  }
}

// Output that fails with chunks in flight: the pipeline stops early, its
// threads ended, and what got out is the start of the plain output.
TEST(Pipeline, FailedOutputStopsThePipeline) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  const std::string input = crlf(repeat(indentedchanges() + repeat(threelines(), 40), 30));
  const std::string plain = rewriteby(input, "ABCDE", nullptr).out;
  for (const int threads : {0, 1, 3}) {
    for (std::size_t room : {std::size_t{0}, std::size_t{5000}, plain.size() / 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, room " + std::to_string(room));
      MemorySource src(input);
      TextReader in(src, 1024);
      FullSink sink(room);
      TextWriter out(sink, 1024);
      RecordPass p(in, out, {st, {"ABCDE", measurereplacement("ABCDE")}, 2});
      const PipeTally tally = rewritepipeline(p, {threads, 1024, 256, 0, false});
      EXPECT_FALSE(out.flush());
      EXPECT_LT(tally.taken, tally.chunks);
      EXPECT_LT(in.offset(), input.size() / 2);
      EXPECT_EQ(escaped(sink.out), escaped(plain.substr(0, sink.out.size())));
    }
  }
}

// A sink whose write after its first `writes` throws, as the driver's does
// when its own writing thread failed.
class ThrowingSink : public ByteSink {
 public:
  explicit ThrowingSink(int writes) : left_(writes) {}
  bool write(const char*, std::size_t) override {
    if (left_-- == 0) throw std::runtime_error("the sink gave up");
    return true;
  }

 private:
  int left_;
};

// An exception where a chunk is written, on whichever thread writes it: the
// pipeline stops, every thread ends, and the caller gets the exception.
TEST(Pipeline, AnExceptionOnAnyThreadReachesTheCaller) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  const std::string input = crlf(repeat(indentedchanges(), 20));
  for (const int threads : {0, 1, 3}) {
    for (const int writes : {0, 3, 40}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(writes) + " writes");
      MemorySource src(input);
      TextReader in(src);
      ThrowingSink sink(writes);
      TextWriter out(sink, 1024);
      RecordPass p(in, out, {st, {"ABCDE", measurereplacement("ABCDE")}, 2});
      EXPECT_THROW(rewritepipeline(p, {threads, 1024, 256, 0, false}), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace quornel
