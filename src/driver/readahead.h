// Reading ahead: a thread of its own reads the exchange file in large
// blocks while the rewrite works on the bytes before them, so that the time
// spent in the read calls, and in text mode's filtering, no longer holds up
// the rewrite. The consumer gets what the file itself would give: the same
// bytes in the same order (in text form when asked: CRs dropped, the end at
// a Ctrl-Z), then 0 at the end, or -1 on a read error, again on every
// later call. Memory is a fixed ring of blocks; the thread waits while all
// are full. The first block's worth is read on the caller's thread: a
// small drawing is done before a thread would have paid for its start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "exchange/textio.h"

namespace quornel {

class ReadAheadSource final : public ByteSource {
 public:
  /// One read call per block: large enough that the calls cost little,
  /// small enough that this ring and the writer's add only 1 MiB to a run
  /// that must stay under 8 MiB with the record pass's own buffers.
  static constexpr std::size_t kBlockSize = 128u << 10;
  static constexpr std::size_t kBlocks = 4;

  /// What read() gives: the source's bytes as they are, or in text form
  /// (totext() applied, the source read no further than a Ctrl-Z).
  enum Form { kRaw, kText };

  /// Reads `src`, at most `blocks` blocks of `blocksize` bytes ahead once
  /// `blocksize` bytes have been read. With no blocks, or when no thread
  /// can be started, `src` is read on the caller's thread, call by call.
  explicit ReadAheadSource(ByteSource& src, Form form = kRaw,
                           std::size_t blocksize = kBlockSize, std::size_t blocks = kBlocks);
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;
  /// Stops the reading thread and waits for it: `src` is no longer read
  /// once this returns, however much of it was consumed.
  ~ReadAheadSource() override;

  /// Copies up to `n` bytes that have been read. Waits only when none is
  /// ready yet. Returns the count, 0 at the end, or -1 after a read error.
  long long read(char* buf, std::size_t n) override;
  bool givestext() const override { return form_ == kText; }

  /// True once a thread reads ahead.
  bool threaded() const { return reader_.joinable(); }

 private:
  // What one read call of the source gave: len bytes (none, where text
  // form drops them all), and when `last`, after them the end (status 0)
  // or an error (status -1); nothing is read after a last block.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t len = 0;
    bool last = false;
    long long status = 0;
  };

  bool start();
  void run();
  void fillblock(Block& b);
  long long readdirect(char* buf, std::size_t n);

  ByteSource& src_;
  const Form form_;
  const std::size_t blocksize_;
  std::size_t blocks_wanted_;  // 0 once the caller's thread reads for good
  std::vector<Block> blocks_;

  std::mutex m_;
  std::condition_variable ready_cv_;  // a block was filled
  std::condition_variable room_cv_;   // a block was freed, or stop_ set
  std::size_t ready_ = 0;             // filled blocks not yet consumed (guarded by m_)
  bool stop_ = false;                 // guarded by m_

  // The consumer's side, touched by read() alone.
  std::size_t direct_ = 0;  // bytes read on the caller's thread, before the ring
  std::size_t head_ = 0;    // the block being consumed
  std::size_t pos_ = 0;     // bytes of it already handed out
  bool ended_ = false;      // the end or an error was reached
  long long endstatus_ = 0;

  std::thread reader_;
};

}  // namespace quornel
