// End-to-end: the number of threads never changes a byte.
// QUORNEL_FORCETHREADS sets it whatever the drawing's size (1 is the plain
// pass with no thread at all), so each run here is made with 1, 2, 4, 8 and
// 12 threads, whatever the machine's cores; QUORNEL_IO_THREADS turns the
// reading ahead and writing behind on (1) or off (0) whatever the record
// threads, each way tried with 1 and 4, and off with 12 (the pipeline of
// blocks without the I/O threads). QUORNEL_THREADS, the most a user sets,
// is tried beside the defaults. Drawings of 768 KiB to 32 MiB go through
// the pipeline of chunks with any QUORNEL_THREADS but 1 and 2, from 4 MiB
// with the I/O threads beside it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using e2e::Workdir;

// QUORNEL_FORCETHREADS, QUORNEL_IO_THREADS and QUORNEL_THREADS; "" leaves
// a variable unset (all unset: the defaults).
struct Setting {
  const char* forced;
  const char* io;
  const char* threads = "";
};
const Setting kSettings[] = {{"1", ""},  {"2", ""},  {"4", ""},  {"8", ""},       {"12", ""},
                             {"1", "1"}, {"4", "0"}, {"4", "1"}, {"1", "0"},      {"12", "0"},
                             {"", ""},   {"", "", "2"}, {"", "", "64"}, {"", "0", "3"}};

// Runs the command with `args` on `input` once per setting and checks that
// each run gives `want`; with `texts`, also with -v, which must count that
// many text records, each once, however the threads shared them out.
void expecteachthreads(const std::string& input, const std::vector<std::string>& args,
                       const std::string& want, std::optional<std::uint64_t> texts = {}) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(std::string("QUORNEL_FORCETHREADS=") + s.forced + " QUORNEL_IO_THREADS=" + s.io +
                 " QUORNEL_THREADS=" + s.threads);
    Workdir dir;
    dir.write("jwc_temp.txt", input);
    e2e::RunOptions options;
    if (*s.forced) options.env.push_back({"QUORNEL_FORCETHREADS", s.forced});
    if (*s.io) options.env.push_back({"QUORNEL_IO_THREADS", s.io});
    if (*s.threads) options.env.push_back({"QUORNEL_THREADS", s.threads});
    e2e::Result r = dir.run(args, options);
    e2e::expectrun(r, 0, e2e::banner());
    EXPECT_TRUE(e2e::samefiles({{"jwc_temp.txt", want}}, dir.files()));
    if (!texts) continue;
    Workdir counted;
    counted.write("jwc_temp.txt", input);
    std::vector<std::string> verbose = args;
    verbose.push_back("-v");
    r = counted.run(verbose, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quornel: " + std::to_string(*texts) + " text records rewritten; no backup kept" +
                         (e2e::windows() ? "\r\n" : "\n"));
    EXPECT_TRUE(e2e::samefiles({{"jwc_temp.txt", want}}, counted.files()));
  }
}

// The sample drawing, small enough for the plain pass at any count (the
// reading ahead and writing behind still change with it).
TEST(Threads, TheSampleDrawing) {
  expecteachthreads(e2e::fixture("drawing.txt"), {"/h1", "/sABCDE"},
                    e2e::fixture("drawing_h1.txt"));
}

// The sample's records over and over, `copies` times, each copy after
// "lg0", "cn1" and a text record whose numbers stand on three lines, and
// what the command makes of that: each copy comes out as the sample's own
// records do (see drawing_h1.txt). Chunks and stretches start in the
// middle of copies, after a group or style change that they do not see,
// so the text records whose guessed values were wrong must be written
// again; and where one starts inside the record on three lines, that part
// must be rewritten the plain way.
struct Copies {
  std::string input, want;
  std::uint64_t texts = 0;
};
Copies samplecopies(int copies) {
  const std::string sample = e2e::fixture("drawing.txt");
  const std::string golden = e2e::fixture("drawing_h1.txt");
  const std::string kSeparator = "#\r\n";
  const std::size_t in = sample.find(kSeparator) + kSeparator.size();
  const std::size_t out = golden.find(kSeparator) + kSeparator.size();
  const std::string tail = "lg0\r\nly1\r\n";  // the header's first lg and ly
  EXPECT_EQ(golden.compare(golden.size() - tail.size(), tail.size(), tail), 0);
  // Group 0, style 1: the worked record (old length 8, new 14, mode 1
  // moves the anchor by -0.375 of the vector (8, 0)) with anchor (1, 2).
  // Its lines are long with blanks, so that many cuts fall inside it.
  const std::string blanks(200, ' ');
  const std::string records = "lg0\r\ncn1\r\nch" + blanks + "1\r\n" + blanks + "2\r\n8 0 \"ABC\r\n" +
                              sample.substr(in);
  const std::string rewritten =
      "lg0\r\ncn1\r\nch -2.000000e+00 2.000000e+00 8.000000e+00 0.000000e+00 \"ABCDE\r\n" +
      golden.substr(out, golden.size() - tail.size() - out);
  Copies c{sample.substr(0, in), golden.substr(0, out)};
  for (int i = 0; i < copies; ++i) {
    c.input += records;
    c.want += rewritten;
  }
  c.want += tail;
  c.texts = 5 * static_cast<std::uint64_t>(copies);  // the sample holds 4 text records: 5 a copy
  return c;
}

// About 4.3 MiB: with a forced count the record pass shares out several
// blocks of stretches; with the defaults the pipeline of chunks runs
// between the reading and writing threads.
TEST(Threads, ALargeDrawingOfManyBlocks) {
  const Copies c = samplecopies(8000);
  expecteachthreads(c.input, {"/h1", "/sABCDE"}, c.want, c.texts);
}

// About 2.7 MiB, mostly lines: the pipeline of chunks takes such a drawing
// from 2.5 MiB (one mostly of texts, below, from 768 KiB).
TEST(Threads, AMegabyteDrawingOfChunks) {
  const Copies c = samplecopies(5000);
  expecteachthreads(c.input, {"/h1", "/sABCDE"}, c.want, c.texts);
}

// Nothing but texts, about 1.5 MiB: the pipeline of chunks on a drawing
// that has no switch at all.
TEST(Threads, ASmallDrawingOfTexts) {
  const std::string sample = e2e::fixture("drawing.txt");
  const std::string golden = e2e::fixture("drawing_h1.txt");
  const std::string kSeparator = "#\r\n";
  const std::string tail = "lg0\r\nly1\r\n";
  std::string input = sample.substr(0, sample.find(kSeparator) + kSeparator.size()) +
                      "lg0\r\ncn1\r\n";
  std::string want = golden.substr(0, golden.find(kSeparator) + kSeparator.size()) +
                     "lg0\r\ncn1\r\n";
  for (int i = 0; i < 92'000; ++i) {
    input += "ch 1 2 8 0 \"ABC\r\n";
    want += "ch -2.000000e+00 2.000000e+00 8.000000e+00 0.000000e+00 \"ABCDE\r\n";
  }
  expecteachthreads(input, {"/h1", "/sABCDE"}, want + tail, 92'000);
}

}  // namespace
