// Writing behind: the bytes of "temp.txt" are copied into a queue of large
// blocks, and a thread of its own writes the blocks to the file in order,
// so that the rewrite goes on while the write calls run. The first write
// error is remembered: once it is known, write() says so, and finish(),
// which waits for everything queued, tells whether all of it reached the
// file. Memory is a fixed ring of blocks; with all of them queued, write()
// writes them itself rather than wait. The thread starts with the first
// full block: a small drawing is written by finish() in one call on the
// caller's thread.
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

class WriteBehindSink final : public ByteSink {
 public:
  /// One write call per full block.
  static constexpr std::size_t kBlockSize = 128u << 10;
  static constexpr std::size_t kBlocks = 4;

  /// Writes to `sink` through a ring of `blocks` blocks of `blocksize`
  /// bytes. With no blocks, or when no thread can be started, write() goes
  /// to `sink` at once, on the caller's thread.
  explicit WriteBehindSink(ByteSink& sink, std::size_t blocksize = kBlockSize,
                           std::size_t blocks = kBlocks);
  WriteBehindSink(const WriteBehindSink&) = delete;
  WriteBehindSink& operator=(const WriteBehindSink&) = delete;
  /// Calls finish(): nothing queued is lost, and no thread outlives this.
  ~WriteBehindSink() override;

  /// Queues a copy of the `n` bytes. Returns false when an earlier write
  /// to the sink is known to have failed (the bytes are then dropped), or
  /// after finish(); true otherwise, which does not mean they are written.
  bool write(const char* buf, std::size_t n) override;

  /// Waits until everything queued has been written to the sink, or has
  /// failed, and stops the thread. Returns true only when every byte given
  /// to write() was written. Later calls give the same answer.
  bool finish();

  /// True while a thread writes behind: from the first full block until
  /// finish().
  bool threaded() const { return writer_.joinable(); }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t len = 0;
  };

  std::size_t half() const { return std::max<std::size_t>(blocks_.size() / 2, 1); }
  bool start();
  void ship();
  void takeover(std::unique_lock<std::mutex>& lock);
  void put(const Block& b);
  void run();

  ByteSink& sink_;
  const std::size_t blocksize_;
  std::vector<Block> blocks_;
  std::atomic<bool> failed_{false};  // a write to the sink has failed
  bool direct_;                      // write() goes straight to the sink
  bool finished_ = false;            // the caller's side: finish() was called

  std::mutex m_;
  std::condition_variable queued_cv_;  // the writer may go on
  std::condition_variable room_cv_;    // the block being written is done
  // Guarded by m_:
  std::size_t queued_ = 0;  // blocks queued, the one being written too
  std::size_t next_ = 0;    // the oldest of them
  bool busy_ = false;       // the writer is writing blocks_[next_]
  bool active_ = false;     // the caller writes queued blocks itself: the writer holds off
  bool writer_waits_ = false;
  bool caller_waits_ = false;
  bool done_ = false;       // nothing more will be queued
  std::atomic<unsigned> written_{0};  // blocks written so far, for a caller that spins

  std::size_t fill_ = 0;  // the block that write() fills (the caller's side)

  std::thread writer_;
};

}  // namespace quornel
