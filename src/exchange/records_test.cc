// RecordPass::until() takes most passed-through records in one step
// (shortrecords()); record() takes every record the usual way. Both must
// write the same bytes, tell a hook of the same records, and leave the
// reader at the same place, whatever the lines and wherever the buffers
// end.
#include "exchange/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "exchange/header.h"
#include "exchange/measure.h"
#include "support/bytes.h"
#include "support/drawings.h"

namespace quornel {
namespace {

using testing::crlf;
using testing::escaped;
using testing::kHeader;

// A sink that takes `room` bytes and then fails.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  bool write(const char* buf, std::size_t n) override {
    if (n > room_) return false;
    out.append(buf, n);
    room_ -= n;
    return true;
  }
  std::string out;

 private:
  std::size_t room_;
};

// Remembers what each record was.
class Log : public RecordHook {
 public:
  void done(const RecordDone& r) override { texts.push_back(r.text); }
  std::vector<bool> texts;
};

struct Passed {
  std::string out;
  std::vector<bool> texts;
  std::uint64_t stopped = 0;  // where the pass stopped
  std::uint64_t read = 0;     // the reader's offset then
};

// Whether two passes stopped at the same place with the same reader and
// wrote the same bytes and texts; which of them differs, if one does.
::testing::AssertionResult samepass(const Passed& got, const Passed& want) {
  if (got.stopped != want.stopped) {
    return ::testing::AssertionFailure() << "stopped at " << got.stopped << ", not " << want.stopped;
  }
  if (got.read != want.read) {
    return ::testing::AssertionFailure() << "read to " << got.read << ", not " << want.read;
  }
  if (got.out != want.out) {
    return ::testing::AssertionFailure() << "wrote " << escaped(got.out) << ", not "
                                       << escaped(want.out);
  }
  if (got.texts != want.texts) return ::testing::AssertionFailure() << "other text records";
  return ::testing::AssertionSuccess();
}

enum class Way { until, records };

// The record section `raw` (bytes as they stand) rewritten with kHeader's
// tables, with buffers of `inbuf` and `outbuf` bytes, up to `offset`: by
// until(), or record by record as until() once went.
// `sinkroom` bytes, when given, the output takes before it fails.
Passed rewrite(const std::string& raw, Way way, std::size_t inbuf, std::size_t outbuf,
            std::uint64_t offset = UINT64_MAX, bool hooked = true,
            std::size_t sinkroom = SIZE_MAX) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  MemorySource src(raw);
  TextReader in(src, inbuf);
  FailingSink sink(sinkroom);
  TextWriter out(sink, outbuf);
  const std::string_view ss = "NEW";
  RecordPass p(in, out, {st, {ss, measurereplacement(ss)}, 2});
  Log log;
  if (hooked) p.hook = &log;
  Passed r;
  if (way == Way::until) {
    r.stopped = p.until(offset);
  } else {
    for (;;) {
      r.stopped = p.nextrecord();
      if (r.stopped >= offset || out.failed() || !p.record()) break;
    }
  }
  r.read = in.offset();
  out.flush();
  r.out = std::move(sink.out);
  r.texts = std::move(log.texts);
  return r;
}

// A token of `n` bytes that is a number or a word, never of another kind.
std::string othertoken(std::size_t n, std::mt19937& rng) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += "0123456789.-exyz"[rng() % 16];
  return t;
}

// The rest of a line, `n` bytes of numbers and blanks, with a CR now and
// then (text mode drops it) and a tab.
std::string rest(std::size_t n, std::mt19937& rng) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += " \t01234.-\r56789"[rng() % 14];
  return s;
}

// Record sections of lines of every length around the sixteen-byte blocks
// and the 256-byte limits, tokens of 1 to 17 bytes and near 256, tokens of
// every other kind and tokens that only look like them, blanks before the
// token, and now and then a last record without its line end or a Ctrl-Z.
std::string section(std::mt19937& rng) {
  static const std::size_t kTokenSizes[] = {1, 2, 3, 5, 8, 13, 14, 15, 16, 17, 30, 255, 256, 257};
  static const std::size_t kRestSizes[] = {0, 1, 2, 13, 14, 15, 16, 17, 18, 30, 31, 32, 33, 34,
                                           238, 239, 240, 241, 253, 254, 255, 256, 257, 258, 300};
  static const char* const kTokens[] = {"lg1", "ly0", "lt", "lc2", "pn", "cn2", "cn", "ch", "cv",
                                        "ct", "ch1", "ci", "c", "l", "p", "chx", "lgz", "cp"};
  std::string s;
  const int records = 1 + static_cast<int>(rng() % 40);
  for (int i = 0; i < records; ++i) {
    s += std::string(rng() % 4 == 0 ? rng() % 19 : rng() % 2, rng() % 3 == 0 ? '\t' : ' ');
    if (rng() % 4 == 0) {
      s += kTokens[rng() % std::size(kTokens)];
      s += rng() % 2 ? " 1 2 3 4 \"old\n" : "\n";
      continue;
    }
    s += othertoken(rng() % 3 == 0 ? kTokenSizes[rng() % std::size(kTokenSizes)] : 1 + rng() % 17,
                    rng);
    s += rest(kRestSizes[rng() % std::size(kRestSizes)], rng);
    if (i + 1 < records || rng() % 3 != 0) s += '\n';
  }
  std::string raw = crlf(s);
  if (rng() % 10 == 0) raw.insert(rng() % (raw.size() + 1), 1, '\x1A');
  return raw;
}

TEST(RecordPass, UntilWritesWhatRecordByRecordWrites) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 1000; ++round) {
    const std::string raw = section(rng);
    for (std::size_t inbuf : {16, 31, 32, 33, 48, 100, 300, 65536}) {
      for (std::size_t outbuf : {16, 300, 65536}) {
        // Without a hook, runs of lines go in one step of their own.
        for (bool hooked : {true, false}) {
          const Passed want = rewrite(raw, Way::records, inbuf, outbuf, UINT64_MAX, hooked);
          const Passed got = rewrite(raw, Way::until, inbuf, outbuf, UINT64_MAX, hooked);
          ASSERT_EQ(escaped(got.out), escaped(want.out))
              << escaped(raw) << " buffers " << inbuf << " " << outbuf << " hooked " << hooked;
          ASSERT_EQ(got.texts, want.texts) << escaped(raw);
          ASSERT_EQ(got.read, want.read) << escaped(raw);
        }
      }
    }
  }
}

// Runs of passed-through lines, as the plain pass (no hook) takes them, at
// the places where a run must stop or must not start: each case is set
// among enough short lines of numbers that runs go before and after it,
// and rewritten with every input buffer from just below the most a run's
// line may look at to some way above it, so that runs end at every place
// near a buffer's end (and CR LF split across two), and with a large
// buffer up to every offset.
TEST(RecordPass, RunsOfLinesStopWhereLineByLineWouldGo) {
  struct Case {
    const char* name;
    std::string lines;  // text form: CRs are put in as the host writes them
    bool last = false;  // the case ends the section
  };
  const std::string tok16(16, '7'), tok15(15, '8'), tok17(17, '9');
  const Case kCases[] = {
      {"short lines alone", ""},
      {"a line longer than the buffer", " 1" + std::string(70000, '2') + " 3\n"},
      {"a rest of 255, 256 and 257 bytes",
       " 1 " + std::string(254, '4') + "\n 1 " + std::string(255, '5') + "\n 1 " +
           std::string(256, '6') + "\n"},
      {"tokens of 15, 16 and 17 bytes", tok15 + " 1\n" + tok16 + " 2\n" + tok17 + " 3\n"},
      {"switches and a text at a line's start",
       "lg3\n 1 2\ncn2\n 3 4\nch 1 2 3 4 \"old\n 5 6\nly1\ncn\n 7 8\n"},
      {"tokens that only look like a switch", "c 1\nl 2\nlgz 3\ncnx 4\nchx 5\ncp 6\n"},
      {"a token of Shift-JIS bytes", "\x82\xA0\x82\xA2 1 2\n\x93\xFA 3\n"},
      {"blank lines, tabs and no blank before the token",
       "\n\n\t 1\t2\n1 2\n \t\n  \f\v3 4\n"},
      {"a token at the end of its sixteen bytes", std::string(15, ' ') + "1 2\n" +
                                                      std::string(14, ' ') + "12 3\n"},
      {"a CR inside a line", " 1 2\r3 4\n"},
      {"a Ctrl-Z in the middle", " 1 2 3 4\n 5\x1A 6 7 8\n"},
      {"a last line without its end", " 1 2 3 4", true},
      {"a last line ended by a Ctrl-Z", " 1 2 3 4\x1A", true},
  };
  std::string shortlines;
  for (int i = 0; i < 40; ++i) {
    shortlines += ' ';
    shortlines += std::to_string(i * 37);
    shortlines += " -4839.821 3011.66 -3.98\n";
  }
  for (const Case& c : kCases) {
    const std::string raw = crlf(shortlines + c.lines + (c.last ? "" : shortlines));
    for (std::size_t inbuf = 256; inbuf <= 700; ++inbuf) {
      for (std::size_t outbuf : {300, 65536}) {
        const Passed want = rewrite(raw, Way::records, inbuf, outbuf, UINT64_MAX, false);
        const Passed got = rewrite(raw, Way::until, inbuf, outbuf, UINT64_MAX, false);
        ASSERT_TRUE(samepass(got, want)) << c.name << ": buffers " << inbuf << " " << outbuf;
      }
    }
    const std::uint64_t step = raw.size() < 8192 ? 1 : 997;  // the long line: fewer
    for (std::uint64_t offset = 0; offset <= raw.size() + 1; offset += step + offset % 3) {
      const Passed want = rewrite(raw, Way::records, 65536, 65536, offset, false);
      const Passed got = rewrite(raw, Way::until, 65536, 65536, offset, false);
      ASSERT_TRUE(samepass(got, want)) << c.name << ": offset " << offset;
    }
  }
}

TEST(RecordPass, UntilStopsAfterTheRecordWhoseOutputFailed) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const std::string raw = section(rng);
    for (std::size_t room = 0; room < 3 * raw.size(); room += 1 + rng() % 97) {
      for (std::size_t outbuf : {16, 300, 1000}) {
        for (bool hooked : {false, true}) {
          const Passed want = rewrite(raw, Way::records, 4096, outbuf, UINT64_MAX, hooked, room);
          const Passed got = rewrite(raw, Way::until, 4096, outbuf, UINT64_MAX, hooked, room);
          ASSERT_TRUE(samepass(got, want)) << escaped(raw) << " room " << room;
        }
      }
    }
  }
}

TEST(RecordPass, UntilStopsAtTheFirstTokenAtOrAfterItsOffset) {
  // The pass without a hook, too, as the plain rewrite runs it.
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    const std::string raw = section(rng);
    for (std::uint64_t offset = 0; offset <= raw.size() + 1; ++offset) {
      for (bool hooked : {false, true}) {
        const Passed want = rewrite(raw, Way::records, 64, 65536, offset, hooked);
        const Passed got = rewrite(raw, Way::until, 64, 65536, offset, hooked);
        ASSERT_TRUE(samepass(got, want)) << escaped(raw) << " offset " << offset;
      }
    }
  }
}

// Runs of text records of every length up to forty, often around the
// sixteen that until() holds back at most, between passed lines, style and
// scale switches and other records; texts whose numbers run over a line
// end or stop short of four among them. until() writes what record by
// record writes, with and without a hook, whatever the output buffer, and
// stops where it stops when the output fails part of the way.
TEST(RecordPass, RunsOfTextsGoOutAsRecordByRecord) {
  static const char* const kTexts[] = {
      "ch 1 2 3 4 \"old\n",
      "cv -1.5 2.25 361.1191 -284.52 \"\x82\xA0\x82\xA2\n",
      "ct 1e3 -0 3 4 \"x\n",
      "ch 5 6\n7 8 \"split\n",
      "co 1 2 \"two\n",
      "cs \"none\n",
  };
  static const char* const kOthers[] = {"lg3\n", "cn2\n", " 1 2 3 4\n", "ci 1 2 3\n", "ly1\n"};
  std::mt19937 rng(37);
  for (int round = 0; round < 100; ++round) {
    std::string s;
    for (int run = 0; run < 5; ++run) {
      const auto texts = static_cast<int>(rng() % 2 ? 15 + rng() % 3 : rng() % 41);
      for (int i = 0; i < texts; ++i) s += kTexts[rng() % std::size(kTexts)];
      s += kOthers[rng() % std::size(kOthers)];
    }
    const std::string raw = crlf(s);
    for (std::size_t outbuf : {16, 300, 1000, 65536}) {
      for (bool hooked : {false, true}) {
        for (std::size_t room : {raw.size() / 3, raw.size() / 2 + rng() % 64, SIZE_MAX}) {
          const Passed want = rewrite(raw, Way::records, 4096, outbuf, UINT64_MAX, hooked, room);
          const Passed got = rewrite(raw, Way::until, 4096, outbuf, UINT64_MAX, hooked, room);
          ASSERT_TRUE(samepass(got, want))
              << escaped(raw) << " buffer " << outbuf << " room " << room;
        }
      }
    }
  }
}

// The lines that the one step takes, at every length of token and rest
// around its limits, where the reference is plain: the token, a blank, the
// rest as it stands, and an empty line.
TEST(RecordPass, PassesShortLinesThroughWithAnEmptyLine) {
  std::mt19937 rng(3);
  for (std::size_t tok = 1; tok <= 17; ++tok) {
    for (std::size_t n = 0; n <= 260; ++n) {
      std::string want, raw;
      for (int line = 0; line < 3; ++line) {
        const std::string t = othertoken(tok, rng);
        std::string r = rest(n, rng);
        if (!r.empty()) r[0] = ' ';  // where the token ends
        raw += t + r + "\r\n";
        std::string kept;
        for (char c : r) {
          if (c != '\r') kept += c;
        }
        want += t + " " + kept + "\r\n\r\n";
      }
      const Passed got = rewrite(raw, Way::until, 4096, 65536);
      ASSERT_EQ(escaped(got.out), escaped(want)) << "token " << tok << " rest " << n;
      ASSERT_EQ(got.texts, std::vector<bool>(3, false));
    }
  }
}

// agrees() is take() and then samevalues() without the copy: over every
// way a later stretch may have set its values, with values that are the
// same or differ only in bits that compare equal as floats (0 and -0, two
// NaNs), or not at all.
TEST(Values, AgreesAsTakingThenComparingDoes) {
  const float kinds[] = {0.0f, -0.0f, 1.5f, 2.0f, std::bit_cast<float>(0x7FC00000u),
                         std::bit_cast<float>(0x7FC00001u)};
  std::mt19937 rng(5);
  auto any = [&] { return kinds[rng() % std::size(kinds)]; };
  int agreed = 0, differed = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    Values start(any(), any(), any());
    const float numbers[] = {any(), any(), any(), any()};
    start.setnumbers([&](float* v) { return std::copy(numbers, numbers + 4, v), 4; });
    Values later(any(), any(), any());
    const int n = static_cast<int>(rng() % 5);
    const float more[] = {any(), any(), any(), any()};
    later.setnumbers([&](float* v) { return std::copy(more, more + 4, v), 4; });
    later.forgetset();
    if (rng() % 2) later.setscale(any());
    if (rng() % 2) later.setstyle(any(), any());
    later.setnumbers([&](float* v) { return std::copy(more, more + n, v), n; });
    Values taken = start;
    taken.take(later);
    const bool want = taken.samevalues(later);
    ASSERT_EQ(start.agrees(later), want) << "trial " << trial;
    ++(want ? agreed : differed);
  }
  EXPECT_GT(agreed, 100);  // both answers were asked for
  EXPECT_GT(differed, 100);
}

TEST(RecordPass, StartsWithTheValuesTheHeaderLeaves) {
  rwstate st;
  const std::string header = crlf(kHeader);
  TextReader scan(header);
  scanheader(scan, st);
  MemorySource src("");
  TextReader in(src);
  StringSink sink;
  TextWriter out(sink);
  ASSERT_NE(st.hsf, 0.0f);  // a header that sets a scale
  const RecordPass p(in, out, {st, {"NEW", measurereplacement("NEW")}, 2});
  EXPECT_TRUE(p.values.samevalues(Values(st.hsf, st.hcwf, st.hcdf)));
}

}  // namespace
}  // namespace quornel
