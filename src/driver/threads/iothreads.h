// The I/O threads: reading ahead and writing behind, through one bounded
// queue of blocks.
//
// A thread of its own reads the exchange file a block ahead of the rewrite
// (ReadAheadSource), and another writes "temp.txt" a block behind it
// (WriteBehindSink), so that the rewrite's thread spends its time on the
// rewrite. Both hand blocks over through a BlockQueue: a fixed ring of
// blocks, one mutex and two condition variables. Bytes pass as they are.
// Both start their thread lazily, once a block's worth has passed, and
// work on the caller's thread for good when none can be started (a
// HelperThread); neither lets its thread outlive it; an exception on the
// helper thread is thrown again on the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "bytes/textio.h"

namespace quornel {

/// The ring of a read-ahead or write-behind. One read or write call per
/// block: large enough that the calls cost little. A helper thread that
/// has caught up sleeps until half its ring is ready for it, so the ring's
/// size sets how often the rewrite's thread pays for a wake: eight blocks,
/// half a megabyte between wakes, 2 MiB in the two rings. What eight gained
/// over four, and sixteen over eight, is in bench/README.md ("What the
/// defaults rest on").
constexpr std::size_t kIoBlockBytes = 128u << 10;
constexpr std::size_t kIoBlocks = 8;

/// A bounded queue of blocks from one producer thread to one consumer
/// thread. The side that runs on a helper thread is woken only once half
/// the ring is ready for it, the caller's side as soon as one block is.
class BlockQueue {
 public:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t len = 0;
    long long status = 0;  // for a last block of a source: 0 the end, -1 an error
    bool last = false;     // nothing follows it
  };
  enum class Helper { producer, consumer };  // the side on a helper thread

  BlockQueue(std::size_t blocks, std::size_t blockbytes, Helper helper);

  /// The producer's next block to fill (its len set to 0); waits while
  /// every block is queued. Null once the consumer has stopped.
  Block* claim();
  /// Queues the block claim() gave.
  void push();
  /// The consumer's oldest queued block; waits while none is. Null once
  /// the producer has finished and every block was taken.
  Block* front();
  /// Frees the block front() gave.
  void pop();
  /// The producer queues no more.
  void finish();
  /// The consumer takes no more: claim() gives null from now on.
  void stop();
  /// Ends the queue both ways with the exception `e` of a helper thread.
  void fail(std::exception_ptr e);
  /// Throws the exception given to fail(), if any, once.
  void rethrow();

 private:
  std::vector<Block> ring_;
  const std::size_t blockbytes_;
  const std::size_t producerwake_, consumerwake_;  // free or queued blocks that wake a side
  std::mutex m_;
  std::condition_variable room_, ready_;
  // Guarded by m_:
  std::size_t head_ = 0;   // the oldest queued block
  std::size_t count_ = 0;  // blocks queued
  bool finished_ = false, stopped_ = false;
  std::exception_ptr error_;
};

/// The helper thread of a read-ahead or write-behind: started lazily, at
/// the first call of start(), and never again once the caller's thread has
/// taken over the work (direct()): when the system gave no thread, when
/// the owner was made without a ring, after join() or after godirect().
class HelperThread {
 public:
  explicit HelperThread(bool direct) : direct_(direct) {}
  /// Joins the thread; its owner has stopped it first.
  ~HelperThread() { join(); }

  /// True when the thread runs `body` now: started by this call or before.
  /// False when the caller's thread works, from now on. An exception out of
  /// `body` goes to `queue` (BlockQueue::fail()).
  template <class Body>
  bool start(BlockQueue& queue, Body body);
  /// True while a thread has been started and not joined.
  bool threaded() const { return thread_.joinable(); }
  /// True once the caller's thread does the work for good.
  bool direct() const { return direct_; }
  /// Waits for a started thread to end (its owner has stopped its queue
  /// or finished it); the caller's thread works from then on.
  void join() {
    if (thread_.joinable()) thread_.join();
    direct_ = true;
  }
  /// The caller's thread works from now on; the thread, if any, was joined.
  void godirect() { direct_ = true; }

 private:
  std::thread thread_;
  bool direct_;
};

/// Reads a ByteSource ahead on a thread of its own and gives the same
/// bytes, in pieces of at most a block, then the same end (0) or error
/// (-1) on every later call. The first block's worth is read on the
/// caller's thread: a small drawing is done before a thread would pay.
class ReadAheadSource final : public ByteSource {
 public:
  /// Reads `src` at most `blocks` blocks of `blockbytes` ahead; with none,
  /// on the caller's thread, call by call.
  explicit ReadAheadSource(ByteSource& src, std::size_t blockbytes = kIoBlockBytes,
                           std::size_t blocks = kIoBlocks);
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;
  /// Stops the thread and waits for it: `src` is read no more.
  ~ReadAheadSource() override;

  /// Up to `n` bytes, 0 at the end, -1 after a read error. Throws what the
  /// reading thread threw.
  long long read(char* buf, std::size_t n) override;
  /// Starts again from the first byte of `src`, read on the caller's
  /// thread from now on: for a second look once the input has ended, when
  /// the thread has read its last. Returns false when `src` cannot.
  bool rewind() override;
  /// Bytes pass as they are: text form when `src` gives it.
  bool textform() const override { return src_.textform(); }
  /// True once a thread reads ahead.
  bool threaded() const { return helper_.threaded(); }

 private:
  void run();
  long long readdirect(char* buf, std::size_t n);
  long long readqueued(char* buf, std::size_t n);
  long long end(long long status);

  ByteSource& src_;
  const std::size_t blockbytes_;
  BlockQueue queue_;
  std::size_t directbytes_ = 0;  // read on the caller's thread before the thread
  BlockQueue::Block* block_ = nullptr;  // the block being handed out
  std::size_t pos_ = 0;                 // bytes of it handed out
  bool ended_ = false;                  // the source said its last: endstatus_
  long long endstatus_ = 0;
  HelperThread helper_;  // last: joined before the queue goes
};

/// Writes to a ByteSink behind the caller, on a thread of its own, every
/// byte in order. A failed write is never success: once it is known,
/// write() says false, and finish() tells whether every byte was written.
/// The thread starts with the first full block: a small drawing is
/// written by finish(), on the caller's thread.
class WriteBehindSink final : public ByteSink {
 public:
  /// Writes to `sink` through `blocks` blocks of `blockbytes`; with none,
  /// at once.
  explicit WriteBehindSink(ByteSink& sink, std::size_t blockbytes = kIoBlockBytes,
                           std::size_t blocks = kIoBlocks);
  WriteBehindSink(const WriteBehindSink&) = delete;
  WriteBehindSink& operator=(const WriteBehindSink&) = delete;
  /// Writes what is queued and stops the thread (without finish(), an
  /// exception from it is dropped).
  ~WriteBehindSink() override;

  /// Queues a copy of the `n` bytes. False once a write to the sink is
  /// known to have failed, or after finish(); true does not yet mean
  /// written. Throws what the writing thread threw.
  bool write(const char* buf, std::size_t n) override;
  /// Waits until everything queued is written or has failed, and stops the
  /// thread. True only when every byte given to write() was written; later
  /// calls give the same answer. Throws what the writing thread threw.
  bool finish();
  /// True while a thread writes behind.
  bool threaded() const { return helper_.threaded(); }

 private:
  void run();
  void ship();
  void put(const char* buf, std::size_t n);

  ByteSink& sink_;
  const std::size_t blockbytes_;
  BlockQueue queue_;
  bool finished_ = false;
  bool failed_ = false;                 // a write is known to have failed (the caller's)
  bool threadfailed_ = false;           // a write of the thread failed: the thread's
                                        // until it stops the queue or is joined
  BlockQueue::Block* block_ = nullptr;  // the block write() fills
  HelperThread helper_;  // direct(): write() goes to the sink at once
};

template <class Body>
bool HelperThread::start(BlockQueue& queue, Body body) {
  if (direct_) return false;
  if (threaded()) return true;
  try {
    thread_ = std::thread([&queue, body] {
      try {
        body();
      } catch (...) {
        queue.fail(std::current_exception());
      }
    });
    return true;
  } catch (const std::system_error&) {
    direct_ = true;  // no thread to be had: the caller's thread, for good
    return false;
  }
}

}  // namespace quornel
