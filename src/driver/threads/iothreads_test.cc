// Reading ahead and writing behind must be invisible: the read-ahead
// gives the same bytes, then the same end or error, as the source read
// directly; the write-behind loses nothing and hides no failure; an
// exception on either helper thread arrives on the caller's; and no thread
// outlives its object. Whatever the sizes of the pieces, blocks and rings.
#include "driver/threads/iothreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/reader.h"

namespace quornel {
namespace {

using testing::escaped;
using testing::lines;
using testing::PieceSource;
using testing::ReadThrough;
using testing::readthrough;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}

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
  constexpr std::size_t B = kIoBlockBytes, N = kIoBlocks;
  struct Case {
    const char* name;
    std::size_t size;
    bool fails;
    std::size_t blockbytes, blocks, ask;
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
      ReadAheadSource ahead(src, c.blockbytes, c.blocks);
      got = consume(ahead, c.ask);
      // A thread reads once a block's worth has been read without one.
      EXPECT_EQ(ahead.threaded(), c.blocks > 0 && c.size >= c.blockbytes);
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
      ReadAheadSource ahead(src, kBlock, kRing);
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

// A second look once the input has ended (a long saved token is read
// again from the file): the source starts again from its first byte, read
// on the caller's thread, and gives the same bytes and the same end.
TEST(ReadAhead, RewindsToTheSourcesFirstByte) {
  for (std::size_t blocks : {0u, 3u}) {
    SCOPED_TRACE(blocks);
    PieceSource src(pattern(5000), false);
    ReadAheadSource ahead(src, 16, blocks);
    const Seen first = consume(ahead, 100);
    EXPECT_EQ(first.bytes, pattern(5000));
    ASSERT_TRUE(ahead.rewind());
    EXPECT_FALSE(ahead.threaded());
    EXPECT_TRUE(consume(ahead, 100) == first);
  }
}

// The ring hands over raw bytes, and the text reader over it makes of them
// exactly what it makes of the source read directly: CRs dropped, the end
// at a Ctrl-Z, a read error where it stands.
TEST(ReadAhead, AReaderOverItSeesTheSource) {
  const std::string kCtrlZ = "\x1A";
  struct Case {
    const char* name;
    std::string data;
    bool fails;
    std::size_t blockbytes, blocks;
  } cases[] = {
      {"CR LF lines, then the end", lines(3000), false, 16, 3},
      {"CR LF lines, then an error", lines(3000), true, 16, 3},
      {"blocks of nothing but CRs",
       std::string(500, '\r') + "a\r\nb" + std::string(300, '\r'), true, 16, 2},
      {"a Ctrl-Z in the ring: the error after it is never seen",
       lines(2000) + kCtrlZ + lines(3000), true, 16, 3},
      {"a Ctrl-Z before the ring starts", "ab\r\n" + kCtrlZ + lines(3000), true, 64, 3},
      {"no ring", lines(1000) + kCtrlZ + "x", true, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource plain(c.data, c.fails);
    const ReadThrough want = readthrough(plain);

    PieceSource src(c.data, c.fails);
    ReadThrough got;
    {
      ReadAheadSource ahead(src, c.blockbytes, c.blocks);
      got = readthrough(ahead);
    }
    EXPECT_EQ(escaped(got.bytes), escaped(want.bytes));
    EXPECT_EQ(got.failed, want.failed);
  }
}

// Takes bytes until a write would take it past `limit`; that write and
// every later one fail and take nothing.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}
  bool write(const char* buf, std::size_t n) override {
    // Now and then the writing thread lets the caller run, so that both
    // the thread and the caller's own writes get their turns.
    if (++calls_ % 3 == 0) std::this_thread::yield();
    if (failed_ || n > limit_ - got.size()) {
      failed_ = true;
      return false;
    }
    got.append(buf, n);
    return true;
  }
  std::string got;

 private:
  std::size_t limit_;
  std::size_t calls_ = 0;
  bool failed_ = false;
};

// Writes `data` in pieces of odd sizes, empty ones and ones larger than a
// block among them. Returns false if any write() did.
bool writepieces(ByteSink& sink, const std::string& data) {
  static constexpr std::size_t kPieces[] = {1, 0, 7, 300, 3, 64, 2, 1000};
  bool ok = true;
  for (std::size_t pos = 0, i = 0; pos < data.size(); ++i) {
    std::size_t k = std::min(kPieces[i % std::size(kPieces)], data.size() - pos);
    ok = sink.write(data.data() + pos, k) && ok;
    pos += k;
  }
  return ok;
}

TEST(WriteBehind, EveryByteReachesTheSinkInOrder) {
  struct Case {
    const char* name;
    std::size_t size, blockbytes, blocks;
  } cases[] = {
      {"nothing written", 0, 16, 4},
      {"less than a block", 10, 16, 4},
      {"exactly whole blocks", 64, 16, 4},
      {"ring wraps many times", 5000, 16, 2},
      {"a ring of one block", 3000, 5, 1},
      {"no ring: the caller's thread writes", 3000, 16, 0},
      {"the run's sizes", (1u << 20) + 3, kIoBlockBytes, kIoBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.size);
    FailingSink sink;
    WriteBehindSink behind(sink, c.blockbytes, c.blocks);
    EXPECT_TRUE(writepieces(behind, data));
    EXPECT_TRUE(behind.finish());
    EXPECT_EQ(sink.got.size(), data.size());
    EXPECT_TRUE(sink.got == data);
    EXPECT_TRUE(behind.finish());  // the same answer again
    // After finish() nothing more is taken.
    EXPECT_FALSE(behind.write("x", 1));
    EXPECT_EQ(sink.got.size(), data.size());
  }
}

// Without finish(), the destructor still writes everything queued.
TEST(WriteBehind, DestructorWritesWhatIsQueued) {
  const std::string data = pattern(1000);
  FailingSink sink;
  {
    WriteBehindSink behind(sink, 16, 3);
    EXPECT_TRUE(writepieces(behind, data));
  }
  EXPECT_TRUE(sink.got == data);
}

TEST(WriteBehind, AFailedWriteIsNeverSuccess) {
  constexpr std::size_t kSize = 3000;
  struct Case {
    const char* name;
    std::size_t limit, blockbytes, blocks;
  } cases[] = {
      {"the first block fails", 0, 16, 3},
      {"a block in the middle fails", 1000, 16, 3},
      {"only the last, partial block fails", kSize - 1, 16, 3},
      {"a ring of one block", 1000, 16, 1},
      {"no ring: the caller's thread writes", 1000, 16, 0},
      {"less than a block, written by finish()", 10, 4096, 3},
  };
  const std::string data = pattern(kSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSink sink(c.limit);
    WriteBehindSink behind(sink, c.blockbytes, c.blocks);
    // A byte at a time, so that the first write() to say false shows when
    // the failure became known.
    std::size_t firstfalse = kSize;
    for (std::size_t i = 0; i < kSize; ++i) {
      bool ok = behind.write(&data[i], 1);
      if (!ok && firstfalse == kSize) firstfalse = i;
      if (firstfalse < i) {
        EXPECT_FALSE(ok) << "write " << i << " after a false one";
      }
    }
    EXPECT_FALSE(behind.finish());
    EXPECT_FALSE(behind.finish());
    // What reached the sink is the start of the data, in order.
    EXPECT_LE(sink.got.size(), c.limit);
    EXPECT_TRUE(data.compare(0, sink.got.size(), sink.got) == 0);
    // The block holding byte `limit` fails. write() must say so at the
    // latest when it queues the block that waits for that one's place:
    // `blocks` blocks further on, or at once without a ring.
    std::size_t failing = c.limit / c.blockbytes;
    std::size_t latest = c.blocks == 0 ? c.limit : (failing + c.blocks) * c.blockbytes - 1;
    if (latest < kSize) {
      EXPECT_LE(firstfalse, latest);
    }
  }
}

// An exception on a helper thread (the system out of memory, say) is
// thrown again on the caller's thread, where the run's own handler takes
// it, and the thread is gone by then.
class ThrowingSource : public ByteSource {
 public:
  long long read(char* buf, std::size_t n) override {
    if (given_ >= 4 * kBlock) {
      onother = std::this_thread::get_id() != caller;
      throw std::bad_alloc();
    }
    n = std::min(n, kBlock);
    std::fill_n(buf, n, 'x');
    given_ += n;
    return static_cast<long long>(n);
  }
  static constexpr std::size_t kBlock = 64;
  const std::thread::id caller = std::this_thread::get_id();
  bool onother = false;

 private:
  std::size_t given_ = 0;
};

class ThrowingSink : public ByteSink {
 public:
  bool write(const char*, std::size_t) override {
    onother = std::this_thread::get_id() != caller;
    throw std::bad_alloc();
  }
  const std::thread::id caller = std::this_thread::get_id();
  bool onother = false;
};

TEST(BlockQueue, AHelperThreadsExceptionReachesTheCaller) {
  {
    ThrowingSource src;
    ReadAheadSource ahead(src, ThrowingSource::kBlock, 2);
    std::vector<char> buf(1000);
    std::size_t got = 0;
    EXPECT_THROW(
        {
          for (long long n; (n = ahead.read(buf.data(), buf.size())) > 0;) {
            got += static_cast<std::size_t>(n);
          }
        },
        std::bad_alloc);
    EXPECT_EQ(got, 4 * ThrowingSource::kBlock);  // every byte before the throw
    EXPECT_TRUE(src.onother);
  }
  {
    ThrowingSink sink;
    WriteBehindSink behind(sink, 16, 2);
    const std::string data(1000, 'y');
    EXPECT_THROW(
        {
          writepieces(behind, data);
          behind.finish();
        },
        std::bad_alloc);
    EXPECT_TRUE(sink.onother);
    EXPECT_FALSE(behind.finish());  // and it is never success
  }
}

// The helper thread starts at the first start() and only then; once the
// caller's thread has taken over, it never starts again.
TEST(HelperThread, StartsOnceOrNever) {
  BlockQueue queue(2, 16, BlockQueue::Helper::producer);
  {
    HelperThread helper(false);
    EXPECT_FALSE(helper.threaded());
    std::atomic<int> runs{0};
    EXPECT_TRUE(helper.start(queue, [&] { ++runs; }));
    EXPECT_TRUE(helper.start(queue, [&] { ++runs; }));  // already started: no second thread
    EXPECT_TRUE(helper.threaded());
    helper.join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(helper.start(queue, [&] { ++runs; }));  // joined: the caller's from now on
    EXPECT_TRUE(helper.direct());
    EXPECT_FALSE(helper.threaded());
    EXPECT_EQ(runs, 1);
  }
  HelperThread none(true);  // an owner without a ring
  EXPECT_FALSE(none.start(queue, [] { ADD_FAILURE() << "a thread ran"; }));
  EXPECT_FALSE(none.threaded());
  HelperThread later(false);
  later.godirect();  // taken over before any thread: none starts
  EXPECT_FALSE(later.start(queue, [] { ADD_FAILURE() << "a thread ran"; }));
}

}  // namespace
}  // namespace quornel
