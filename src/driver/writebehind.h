// Writing behind: the bytes of "temp.txt" are copied into a queue of large
// blocks, and a thread of its own writes the blocks to the file in order,
// so that the rewrite goes on while the write calls run. The first write
// error is remembered: once it is known, write() says so, and finish(),
// which waits for everything queued, tells whether all of it reached the
// file. Memory is a fixed ring of blocks; write() waits while all are
// queued. The thread starts with the first full block: a small drawing is
// written by finish() in one call on the caller's thread.
#pragma once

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

  bool start();
  void ship();
  void run();

  ByteSink& sink_;
  const std::size_t blocksize_;
  std::vector<Block> blocks_;
  std::atomic<bool> failed_{false};  // a write to the sink has failed
  bool direct_;                      // write() goes straight to the sink
  bool finished_ = false;            // the caller's side: finish() was called

  std::mutex m_;
  std::condition_variable queued_cv_;  // a block was queued, or done_ set
  std::condition_variable room_cv_;    // a block was written and is free
  std::size_t queued_ = 0;             // blocks queued, the one in writing too (guarded by m_)
  bool done_ = false;                  // nothing more will be queued (guarded by m_)

  std::size_t fill_ = 0;  // the block that write() fills (the caller's side)

  std::thread writer_;
};

}  // namespace quornel
