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

#include <algorithm>
#include <atomic>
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

  /// Copies up to `n` bytes that have been read ahead; with none ready,
  /// waits for a block being read, or else reads on the caller's thread.
  /// Returns the count, 0 at the end, or -1 after a read error.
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

  std::size_t half() const { return std::max<std::size_t>(blocks_.size() / 2, 1); }
  bool start();
  void run();
  bool readercango() const;
  void fillblock(Block& b);
  long long readdirect(char* buf, std::size_t n);
  void awaitblock(std::unique_lock<std::mutex>& lock);

  ByteSource& src_;
  const Form form_;
  const std::size_t blocksize_;
  std::size_t blocks_wanted_;  // 0 once the caller's thread reads for good
  std::vector<Block> blocks_;

  std::mutex m_;
  std::condition_variable ready_cv_;  // a block was filled
  std::condition_variable room_cv_;   // the reader may go on, or stop_ set
  // Guarded by m_:
  std::size_t ready_ = 0;         // filled blocks not yet consumed
  bool busy_ = false;             // the reader is filling a block
  bool active_ = false;           // the consumer is in read(): the reader holds off
  bool refilling_ = false;        // the reader found the ring full: waits for half of it
  bool reader_waits_ = false;
  bool consumer_waits_ = false;
  bool lastin_ = false;           // the last block is among the ready ones
  bool stop_ = false;
  std::atomic<unsigned> filled_{0};  // blocks filled so far, for a consumer that spins

  // The consumer's side, touched by read() alone.
  std::size_t direct_ = 0;  // bytes read on the caller's thread, before the ring
  std::size_t head_ = 0;    // the block being consumed
  std::size_t pos_ = 0;     // bytes of it already handed out
  bool ended_ = false;      // the end or an error was reached
  long long endstatus_ = 0;

  std::thread reader_;
};

}  // namespace quornel
