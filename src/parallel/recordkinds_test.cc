// Every kind of record through each short cut that knows the kinds without
// asking recordof() the whole way: the record pass's look at a token's
// first byte (shortrecords()), the parallel layer's looks at the start of
// a line (the last scale and style switches before a stretch, and
// mostlytexts()), and the report's reading of the line a text record was
// written as. A kind added to recordof(), or a token changed, shows here
// as a row that one of them gets wrong. The table stands here, in the
// room above every short cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/records.h"
#include "exchange/report.h"
#include "parallel/rewrite.h"
#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

struct Kind {
  std::string_view tok;
  Record kind;
};

// A token of every kind, the longer tokens that keep a kind, and tokens
// that only look like one.
constexpr Kind kKinds[] = {
    {"lg", Record::layergroup}, {"lg1", Record::layergroup}, {"lgF", Record::layergroup},
    {"ly", Record::layer},      {"ly0", Record::layer},      {"lt", Record::echo},
    {"lt5", Record::echo},      {"lc", Record::echo},        {"lc2", Record::echo},
    {"pn", Record::echo},       {"pn1", Record::echo},       {"cn", Record::textstyle},
    {"cn2", Record::textstyle}, {"ch", Record::text},        {"cv", Record::text},
    {"cs", Record::text},       {"cr", Record::text},        {"co", Record::text},
    {"cp", Record::text},       {"ct", Record::text},        {"ch1", Record::other},
    {"cvx", Record::other},     {"cx", Record::other},       {"c", Record::other},
    {"l", Record::other},       {"p", Record::other},        {"lx", Record::other},
    {"pt", Record::other},      {"b", Record::other},        {"x", Record::other},
    {"0", Record::other},       {"1.5", Record::other},      {"-2", Record::other},
    {"+3e1", Record::other},    {".5", Record::other},
};

const std::string kHeader =
    "hs 1 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\nhcw 4 6 4 4 4 4 4 4 4 4\r\n"
    "hcd 2 0 2 2 2 2 2 2 2 2\r\nlg0\r\nly1\r\ncn1\r\n#\r\n";

// A drawing's record section with a line of `tok` between two text records.
std::string section(std::string_view tok) {
  return "ch 1 2 3 0 \"A\r\n" + std::string(tok) + " 8 2 4 0 \"OLD\r\nct 5 6 7 0 \"B\r\n";
}

// The record section rewritten after kHeader: by until(), which takes the
// short cut, or record by record.
std::string pass(std::string_view records, bool until) {
  rwstate st;
  const std::string header = kHeader;
  TextReader scan(header);
  scanheader(scan, st);
  MemorySource src(records);
  TextReader in(src);
  StringSink sink;
  TextWriter out(sink);
  RecordPass p(in, out, {st, {"NEW", measurereplacement("NEW")}, 2});
  if (until) {
    p.until(UINT64_MAX);
  } else {
    while (p.record()) {
    }
  }
  out.flush();
  return sink.out;
}

class Collect final : public ChangeSink {
 public:
  void text(const TextChange& c) override {
    toks.emplace_back(c.tok);
    texts.emplace_back(c.newtext);
  }
  std::vector<std::string> toks, texts;
};

TEST(RecordKinds, EveryShortCutAgreesWithRecordof) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(std::string(k.tok));
    ASSERT_EQ(recordof(k.tok), k.kind);  // the table itself
    // The pass's first-byte test: below kLeastKindByte, no kind but other.
    if (k.tok[0] < kLeastKindByte) {
      EXPECT_EQ(k.kind, Record::other);
    }
    // The first kKindBytes settle every kind but text, whose token is
    // exactly that long.
    if (k.kind == Record::text) {
      EXPECT_EQ(k.tok.size(), kKindBytes);
    } else if (k.kind != Record::other) {
      EXPECT_EQ(recordof(k.tok.substr(0, kKindBytes)), k.kind);
    }
    // The parallel layer's line-start look, and mostlytexts().
    const std::string line = std::string(k.tok) + " 8 2 4 0 \"OLD";
    EXPECT_EQ(lineof(line), k.kind);
    EXPECT_EQ(lineof(line + "\r\n"), k.kind);
    std::string block;
    for (int i = 0; i < 4; ++i) block += line + "\n";
    EXPECT_EQ(mostlytexts(block), k.kind == Record::text);
    // The pass with its short cut, record by record, and shared among
    // threads in blocks small enough to cut between the lines.
    const std::string records = section(k.tok);
    const std::string want = pass(records, false);
    EXPECT_EQ(escaped(pass(records, true)), escaped(want));
    const std::string input = kHeader + records;
    const std::string whole = rewritebytes(input, "NEW", 2);
    EXPECT_EQ(escaped(rewritebytes(input, "NEW", 2, Split{2, 2, 16})), escaped(whole));
    // The report reads each text record back from the line written.
    rwstate st;
    MemorySource first(input);
    TextReader scan(first);
    scanheader(scan, st);
    MemorySource second(input);
    TextReader in(second);
    Collect seen;
    const PassCounts n = reportrecords(in, {st, {"NEW", measurereplacement("NEW")}, 2}, seen);
    const bool text = k.kind == Record::text;
    ASSERT_EQ(n.texts, text ? 3u : 2u);
    EXPECT_EQ(seen.toks[0], "ch");
    if (text) {
      EXPECT_EQ(seen.toks[1], k.tok);
    }
    for (const std::string& t : seen.texts) EXPECT_EQ(t, "NEW");
  }
}

// What the short cuts rest on, over every first two bytes and a third:
// no kind below kLeastKindByte, and every kind but text settled by the
// first kKindBytes.
TEST(RecordKinds, TheFactsHoldForEveryToken) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const char two[] = {static_cast<char>(a), static_cast<char>(b)};
      const Record kind = recordof({two, 2});
      if (static_cast<char>(a) < kLeastKindByte) {
        ASSERT_EQ(kind, Record::other) << a << ' ' << b;
      }
      for (const char c : {'0', 'x', '\x82', '\x0'}) {
        const char three[] = {two[0], two[1], c};
        const Record longer = recordof({three, 3});
        ASSERT_EQ(longer, kind == Record::text ? Record::other : kind) << a << ' ' << b;
      }
    }
  }
}

}  // namespace
}  // namespace quornel
