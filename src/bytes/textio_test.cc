#include "bytes/textio.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reader.h"

namespace quornel {
namespace {

using testing::drain;
using testing::escaped;

TEST(TextReader, DropsCrAndStopsAtCtrlZ) {
  struct Case {
    std::string_view raw, want;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"\r\r\ra\rb", "ab"},                  // every CR, wherever it stands
      {"\r\r\r", ""},
      {"ab\x1A" "cd\r\n", "ab"},             // nothing after Ctrl-Z is read
      {"\x1A\x1A", ""},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},  // NUL is data
      {"\xFF\x81\x99", "\xFF\x81\x99"},
  };
  // Tiny buffers put the refill boundaries everywhere.
  for (std::size_t bufsize : {1, 2, 3, 4096}) {
    for (const Case& c : cases) {
      MemorySource src(c.raw);
      TextReader in(src, bufsize);
      EXPECT_EQ(escaped(drain(in)), escaped(c.want)) << escaped(c.raw) << " buf " << bufsize;
      EXPECT_FALSE(in.failed());
    }
  }
  // The same filter on its own, as the reader applies it to each read.
  for (const Case& c : cases) {
    std::string raw(c.raw);
    bool ended = false;
    raw.resize(totext(raw.data(), raw.size(), ended));
    EXPECT_EQ(escaped(raw), escaped(c.want)) << escaped(c.raw);
    EXPECT_EQ(ended, c.raw.find('\x1A') != std::string_view::npos) << escaped(c.raw);
  }
}

// The filter a byte at a time, as the DOS runtime read: what totext() must give.
std::string totextbybyte(std::string_view raw, bool& ended, std::size_t& ctrlz) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1A') {
      ended = true;
      ctrlz = i;
      break;
    }
    if (raw[i] != '\r') text += raw[i];
  }
  return text;
}

// Checks totext() on `raw` against the byte-at-a-time filter, every way
// of squeezing out the CRs that this processor has.
void expecttotext(const std::string& raw) {
  bool wantended = false;
  std::size_t wantz = 0;
  const std::string want = totextbybyte(raw, wantended, wantz);
  for (Squeezer way : {Squeezer::widest, Squeezer::avx2, Squeezer::sse2, Squeezer::runs}) {
    if (!cansqueeze(way)) continue;
    std::string got = raw;
    bool ended = false;
    std::size_t z = 12345;
    got.resize(totext(got.data(), got.size(), ended, &z, way));
    ASSERT_EQ(escaped(got), escaped(want)) << escaped(raw) << " way " << static_cast<int>(way);
    ASSERT_EQ(ended, wantended) << escaped(raw);
    if (ended) {
      ASSERT_EQ(z, wantz) << escaped(raw);
    }
  }
}

TEST(Totext, AgreesWithTheFilterByteByByte) {
  // Lines of letters with CRs, LFs and Ctrl-Zs among them, at lengths
  // around the sixteen-byte blocks and long ones; then every length up to
  // 100 from those bytes alone, so that every position holds each of them.
  std::mt19937 rng(20261220);
  const char alphabet[] = {'\r', '\n', '\x1A', 'a'};
  for (unsigned weight : {2u, 8u, 64u}) {  // how rare CR and LF are among letters
    for (std::size_t len :
         {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 99, 100, 1000, 70000}) {
      for (int round = 0; round < 40; ++round) {
        std::string raw(len, 'a');
        for (char& c : raw) {
          // CR and LF as often as each other, a Ctrl-Z an eighth as often
          const unsigned r = rng() % (weight + 2);
          if (r == 0) c = rng() % 8 == 0 ? '\x1A' : '\r';
          if (r == 1) c = '\n';
          if (r >= 2) c = static_cast<char>('a' + r % 20);
        }
        expecttotext(raw);
      }
    }
  }
  for (std::size_t len = 0; len <= 100; ++len) {
    for (int round = 0; round < 60; ++round) {
      std::string raw(len, 'a');
      for (char& c : raw) c = alphabet[rng() % 4];
      expecttotext(raw);
    }
  }
  // A single CR, and a single Ctrl-Z, at every position of lines of
  // drawing length; runs of CRs of every length.
  for (std::size_t len = 1; len <= 80; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (char c : {'\r', '\x1A'}) {
        std::string raw;
        for (int line = 0; line < 40; ++line) raw += std::string(len, 'x') + "\r\n";
        raw[raw.size() / 2 + at] = c;
        expecttotext(raw);
      }
    }
    std::string runs;
    for (std::size_t line = 0; line < 60; ++line) runs += "ab" + std::string(line % len, '\r') + "\n";
    expecttotext(runs);
  }
}

TEST(TextReader, PeeksAheadAcrossRefills) {
  MemorySource src("1\r\r\re\r-\r5");
  TextReader in(src, 16);
  EXPECT_EQ(in.peek(3), '5');
  EXPECT_EQ(in.peek(4), kEnd);
  in.skip(2);
  EXPECT_EQ(in.peek(), '-');
}

// A source that hands over its bytes and then fails.
class FailingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  long long read(char* buf, std::size_t n) override {
    long long got = MemorySource::read(buf, n);
    return got > 0 ? got : -1;
  }
};

TEST(TextReader, ReadErrorEndsInputAndIsKept) {
  FailingSource src("abc");
  TextReader in(src, 2);
  EXPECT_EQ(drain(in), "abc");
  EXPECT_TRUE(in.failed());
}

TEST(TextReader, ReadsAndCopiesWholeLines) {
  std::string longline(100000, 'x');
  std::string raw = "one\r\n" + longline + "\r\nlast";
  for (std::size_t bufsize : {3, 65536}) {
    MemorySource src(raw);
    TextReader in(src, bufsize);
    std::string line;
    auto append = [&line](std::string_view piece) { line.append(piece); };
    EXPECT_TRUE(in.eachlinespan(append));
    EXPECT_EQ(line, "one\n");
    StringSink sink;
    TextWriter out(sink, 7);
    EXPECT_TRUE(in.copyline(out));
    line.clear();
    EXPECT_FALSE(in.eachlinespan(append));  // the input ends without a line end
    EXPECT_EQ(line, "last");
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.out, longline + "\r\n");
  }
}

TEST(TextWriter, WritesLineEndsAsCrLf) {
  StringSink sink;
  TextWriter out(sink, 16);
  out.write("ab\ncd");
  out.put('\n');
  out.put('e');
  out.write(std::string(20, 'f'));  // larger than the buffer
  out.write("\n\n");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(escaped(sink.out), escaped("ab\r\ncd\r\ne" + std::string(20, 'f') + "\r\n\r\n"));
}

// A span at or over kStraightBytes skips the buffer, yet comes after what
// the buffer holds; one under it is buffered. written() counts both.
TEST(TextWriter, WritesLargeSpansStraightInOrder) {
  StringSink sink;
  TextWriter out(sink, 64);
  const std::string big(TextWriter::kStraightBytes, 'b');
  const std::string small(TextWriter::kStraightBytes - 1, 's');
  out.writeplain("head");
  out.writespan(big);
  EXPECT_EQ(sink.out, "head" + big);  // flushed with it, not buffered
  out.writespan("x");
  out.writespan(small);
  out.writeplain("tail");
  EXPECT_EQ(out.written(), 4 + big.size() + 1 + small.size() + 4);
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.out, "head" + big + "x" + small + "tail");
}

// A sink that takes `room` bytes and then fails, like a full disk.
class FullSink : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool write(const char*, std::size_t n) override {
    if (n > room_) return false;
    room_ -= n;
    return true;
  }

 private:
  std::size_t room_;
};

TEST(TextWriter, KeepsTheFirstWriteError) {
  FullSink sink(8);
  TextWriter out(sink, 4);
  out.write(std::string(40, 'a'));
  EXPECT_TRUE(out.failed());
  out.write("more");
  EXPECT_FALSE(out.flush());
}

// The line of the position: line ends consumed, counted across refills of
// a small buffer; a rewind starts the count again.
TEST(TextReader, CountsLinesAcrossRefills) {
  const std::string data = "a\nbb\r\n\nccc" + std::string(100, 'x') + "\n\nd";
  MemorySource src(data);
  TextReader in(src, 16);
  in.countlines();
  std::vector<std::uint64_t> got;
  for (int c; (c = in.peek()) != kEnd; in.skip()) {
    if (c != '\n') got.push_back(in.line());
  }
  // a on 1, bb on 2, ccc and the x's on 4, d on 6.
  std::vector<std::uint64_t> want = {1, 2, 2};
  want.insert(want.end(), 103, 4);
  want.push_back(6);
  EXPECT_EQ(got, want);
  EXPECT_EQ(in.line(), 6u);
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(in.line(), 1u);
}

}  // namespace
}  // namespace quornel
