// Text mode at the source: a reader over a TextModeSource gives exactly
// what a reader over the raw source gives, and the source is read no
// further than its Ctrl-Z.
#include "bytes/textmode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bytes.h"
#include "support/reader.h"

namespace quornel {
namespace {

using testing::drain;
using testing::escaped;
using testing::lines;
using testing::PieceSource;
using testing::readthrough;
using testing::ReadThrough;

TEST(TextModeSource, AReaderSeesWhatItSeesOfTheRawSource) {
  const std::string z = "\x1A";
  struct Case {
    const char* name;
    std::string data;
    bool fails;
  } cases[] = {
      {"CR LF lines, then the end", lines(3000), false},
      {"CR LF lines, then an error", lines(3000), true},
      {"reads of nothing but CRs", std::string(500, '\r') + "a\r\nb" + std::string(300, '\r'), true},
      {"a Ctrl-Z: the rest and the error after it are never read", lines(2000) + z + lines(3000),
       true},
      {"a Ctrl-Z first", z + "ab", false},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource plain(c.data, c.fails);
    const ReadThrough want = readthrough(plain);

    PieceSource raw(c.data, c.fails);
    TextModeSource text(raw);
    const ReadThrough got = readthrough(text);
    EXPECT_EQ(escaped(got.bytes), escaped(want.bytes));
    EXPECT_EQ(got.failed, want.failed);
    if (std::size_t at = c.data.find(z); at != std::string::npos) {
      EXPECT_LE(raw.given(), at + 250);  // the piece that holds it, at most
    }
  }
}

// Where text mode ended, in raw bytes, and whether a Ctrl-Z dropped any:
// one that is the file's last byte drops nothing, wherever a read ends.
TEST(TextModeSource, TellsWhereACtrlZEndedTheText) {
  const std::string z = "\x1A", body = lines(700);
  struct Case {
    const char* name;
    std::string data;
    std::uint64_t rawend;
    bool dropped;
  } cases[] = {
      {"no Ctrl-Z", body, body.size(), false},
      {"a Ctrl-Z last", body + z, body.size(), false},
      {"a Ctrl-Z inside", body + z + "ch 1 2 3 4 \"A\r\n", body.size(), true},
      {"a Ctrl-Z first", z + body, 0, true},
      {"two of them", "ab" + z + z, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t buffer : {8u, 1u << 16}) {  // reads that end anywhere, or take all
      PieceSource raw(c.data, false);
      TextModeSource text(raw);
      TextReader in(text, buffer);
      drain(in);
      EXPECT_EQ(text.rawend(), c.rawend);
      EXPECT_EQ(text.droppedafterctrlz(), c.dropped);
    }
  }
}

// A reader trusts a source that gives text form: it does not filter the
// bytes again (which would cost two more searches of every byte), so a CR
// that such a source let through would reach the record pass.
TEST(TextModeSource, AReaderPassesItsBytesOnAsTheyAre) {
  struct Claims final : ByteSource {
    PieceSource inner{"a\r\nb\x1A c", false};
    long long read(char* buf, std::size_t n) override { return inner.read(buf, n); }
    bool textform() const override { return true; }
  } claims;
  TextReader in(claims, 16);
  EXPECT_EQ(escaped(drain(in)), escaped("a\r\nb\x1A c"));

  PieceSource raw("a\r\nb\x1A c", false);
  TextModeSource text(raw);
  EXPECT_TRUE(text.textform());
  TextReader filtered(text, 16);
  EXPECT_EQ(escaped(drain(filtered)), escaped("a\nb"));
}

}  // namespace
}  // namespace quornel
