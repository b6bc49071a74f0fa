// The write-behind queue must lose nothing and hide no failure: every byte
// reaches the sink in order, and a failed write of the sink makes finish()
// false and, soon after, write() false too.
#include "driver/writebehind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace quornel {
namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}

// Takes bytes until a write would take it past `limit`; that write and
// every later one fail and take nothing.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}
  bool write(const char* buf, std::size_t n) override {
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
    std::size_t size, blocksize, blocks;
  } cases[] = {
      {"nothing written", 0, 16, 4},
      {"less than a block", 10, 16, 4},
      {"exactly whole blocks", 64, 16, 4},
      {"ring wraps many times", 5000, 16, 2},
      {"a ring of one block", 3000, 5, 1},
      {"no ring: the caller's thread writes", 3000, 16, 0},
      {"the run's sizes", (1u << 20) + 3, WriteBehindSink::kBlockSize, WriteBehindSink::kBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.size);
    FailingSink sink;
    WriteBehindSink behind(sink, c.blocksize, c.blocks);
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
    std::size_t limit, blocksize, blocks;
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
    WriteBehindSink behind(sink, c.blocksize, c.blocks);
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
    std::size_t failing = c.limit / c.blocksize;
    std::size_t latest = c.blocks == 0 ? c.limit : (failing + c.blocks) * c.blocksize - 1;
    if (latest < kSize) {
      EXPECT_LE(firstfalse, latest);
    }
  }
}

}  // namespace
}  // namespace quornel
