// The read-ahead ring must be invisible to its consumer: the same bytes,
// then the same end or error, as from the source read directly (or, in
// text form, as a text reader makes of them), whatever the sizes of the
// source's pieces, of the blocks and of the requests.
#include "driver/readahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reader.h"

namespace quornel {
namespace {

using testing::drain;
using testing::escaped;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}

// Numbered CR LF lines, at least `n` bytes of them.
std::string lines(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// Gives `data` in pieces of odd sizes, never more than asked, then 0 on
// every call (the end) or, with `fails`, -1 on every call (a read error
// after all of `data`).
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string data, bool fails) : data_(std::move(data)), fails_(fails) {}
  long long read(char* buf, std::size_t n) override {
    if (pos_ == data_.size()) {
      ++pastend;
      return fails_ ? -1 : 0;
    }
    static constexpr std::size_t kPieces[] = {1, 7, 3, 250, 13, 64, 2};
    std::size_t k = std::min({n, kPieces[piece_++ % std::size(kPieces)], data_.size() - pos_});
    data_.copy(buf, k, pos_);
    pos_ += k;
    return static_cast<long long>(k);
  }
  std::size_t given() const { return pos_; }
  int pastend = 0;  // calls after the last byte

 private:
  std::string data_;
  bool fails_;
  std::size_t pos_ = 0, piece_ = 0;
};

// What a consumer sees: every byte, asking `ask` at a time, then the
// results of the first three calls after the last byte.
struct Seen {
  std::string bytes;
  std::vector<long long> after;
  bool operator==(const Seen&) const = default;
};

Seen consume(ByteSource& src, std::size_t ask) {
  Seen s;
  std::vector<char> buf(ask);
  long long n;
  while ((n = src.read(buf.data(), ask)) > 0) s.bytes.append(buf.data(), static_cast<std::size_t>(n));
  s.after.push_back(n);
  for (int i = 0; i < 2; ++i) s.after.push_back(src.read(buf.data(), ask));
  return s;
}

TEST(ReadAhead, GivesWhatTheSourceGives) {
  constexpr std::size_t B = ReadAheadSource::kBlockSize, N = ReadAheadSource::kBlocks;
  struct Case {
    const char* name;
    std::size_t size;
    bool fails;
    std::size_t blocksize, blocks, ask;
  } cases[] = {
      {"empty file", 0, false, 16, 4, 64},
      {"error at the first read", 0, true, 16, 4, 64},
      {"ring wraps many times, then the end", 5000, false, 16, 2, 100},
      {"ring wraps many times, then an error", 5000, true, 16, 2, 100},
      {"a byte asked at a time", 700, true, 64, 3, 1},
      {"more asked than a block holds", 3000, false, 8, 4, 1000},
      {"a ring of one block", 1000, true, 5, 1, 7},
      {"no ring: the caller's thread reads", 1000, true, 16, 0, 9},
      {"the run's sizes", (1u << 20) + 3, true, B, N, 1u << 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource plain(pattern(c.size), c.fails);
    Seen want = consume(plain, c.ask);
    ASSERT_EQ(want.bytes, pattern(c.size));  // the fake itself
    ASSERT_EQ(want.after, std::vector<long long>(3, c.fails ? -1 : 0));

    PieceSource src(pattern(c.size), c.fails);
    Seen got;
    {
      ReadAheadSource ahead(src, ReadAheadSource::kRaw, c.blocksize, c.blocks);
      got = consume(ahead, c.ask);
      // A thread reads once a block's worth has been read without one.
      EXPECT_EQ(ahead.threaded(), c.blocks > 0 && c.size >= c.blocksize);
    }
    EXPECT_EQ(got.bytes.size(), want.bytes.size());
    EXPECT_TRUE(got == want);
    // Once the source has said end or error, it is not read again.
    EXPECT_EQ(src.pastend, 1);
  }
}

// A consumer that stops early (a Ctrl-Z in the file, or a failed write):
// the destructor stops the reading thread, which never ran further ahead
// than the ring holds.
TEST(ReadAhead, StopsWhenTheConsumerStopsEarly) {
  constexpr std::size_t kBlock = 64, kRing = 4;
  for (std::size_t consumed : {0u, 1u, 1000u, 5000u}) {
    SCOPED_TRACE(consumed);
    PieceSource src(pattern(1u << 20), true);
    {
      ReadAheadSource ahead(src, ReadAheadSource::kRaw, kBlock, kRing);
      std::string buf(consumed, '\0');
      std::size_t got = 0;
      while (got < consumed) {
        long long n = ahead.read(buf.data() + got, consumed - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
      }
      EXPECT_EQ(buf, pattern(consumed));
      EXPECT_EQ(ahead.threaded(), consumed > kBlock);
    }  // must return, with the thread waiting for room in a full ring
    EXPECT_LE(src.given(), consumed + kRing * kBlock);
    EXPECT_EQ(src.pastend, 0);
  }
}

// In text form the ring does text mode's filtering on its own thread: a
// reader over it sees exactly what a reader over the raw source sees, with
// the end at a Ctrl-Z and a read error where they stand.
TEST(ReadAhead, TextFormAsAReaderMakesIt) {
  const std::string kCtrlZ = "\x1A";
  struct Case {
    const char* name;
    std::string data;
    bool fails;
    std::size_t blocksize, blocks;
  } cases[] = {
      {"CR LF lines, then the end", lines(3000), false, 16, 3},
      {"CR LF lines, then an error", lines(3000), true, 16, 3},
      {"blocks of nothing but CRs",
       std::string(500, '\r') + "a\r\nb" + std::string(300, '\r'), true, 16, 2},
      {"a Ctrl-Z in the ring: the error after it is never read",
       lines(2000) + kCtrlZ + lines(3000), true, 16, 3},
      {"a Ctrl-Z before the ring starts", "ab\r\n" + kCtrlZ + lines(3000), true, 64, 3},
      {"no ring", lines(1000) + kCtrlZ + "x", true, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource plain(c.data, c.fails);
    TextReader want(plain, 8);
    const std::string wanted = drain(want);

    PieceSource src(c.data, c.fails);
    std::string got;
    bool failed;
    {
      ReadAheadSource ahead(src, ReadAheadSource::kText, c.blocksize, c.blocks);
      TextReader in(ahead, 8);
      got = drain(in);
      failed = in.failed();
    }
    EXPECT_EQ(escaped(got), escaped(wanted));
    EXPECT_EQ(failed, want.failed());
    // Nothing is read past the block that holds a Ctrl-Z.
    if (std::size_t z = c.data.find(kCtrlZ); z != std::string::npos) {
      EXPECT_LE(src.given(), z + c.blocksize);
      EXPECT_EQ(src.pastend, 0);
    }
  }
}

}  // namespace
}  // namespace quornel
