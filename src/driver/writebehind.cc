#include "driver/writebehind.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "driver/spin.h"

namespace quornel {

WriteBehindSink::WriteBehindSink(ByteSink& sink, std::size_t blocksize, std::size_t blocks)
    : sink_(sink), blocksize_(std::max<std::size_t>(blocksize, 1)), direct_(blocks == 0) {
  if (direct_) return;
  blocks_.resize(blocks);
  blocks_[0].bytes = std::make_unique_for_overwrite<char[]>(blocksize_);  // the rest at start()
}

WriteBehindSink::~WriteBehindSink() { finish(); }

bool WriteBehindSink::write(const char* buf, std::size_t n) {
  if (finished_ || failed_.load(std::memory_order_acquire)) return false;
  while (n > 0 && !direct_) {
    Block& b = blocks_[fill_];
    std::size_t k = std::min(n, blocksize_ - b.len);
    std::memcpy(b.bytes.get() + b.len, buf, k);
    b.len += k;
    buf += k;
    n -= k;
    if (b.len == blocksize_) ship();
  }
  // Without a ring, or without a thread for it, the bytes go out at once.
  if (n > 0 && !failed_.load(std::memory_order_relaxed) && !sink_.write(buf, n)) {
    failed_.store(true, std::memory_order_release);
  }
  return !failed_.load(std::memory_order_acquire);
}

// Sets up the rest of the ring and starts the writing thread. Returns
// false when no thread can be had.
bool WriteBehindSink::start() {
  for (Block& b : blocks_) {
    if (!b.bytes) b.bytes = std::make_unique_for_overwrite<char[]>(blocksize_);
  }
  try {
    writer_ = std::thread(&WriteBehindSink::run, this);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Queues the full block that write() filled and takes the next one.
// Without a thread, the block is written here, and so is everything after
// it.
void WriteBehindSink::ship() {
  if (!threaded() && !start()) {
    put(blocks_[fill_]);
    blocks_.clear();
    direct_ = true;
    return;
  }
  std::unique_lock<std::mutex> lock(m_);
  ++queued_;
  // The block after the queued ones is the next to fill; with all of them
  // queued it is the oldest, which must be written first.
  if (queued_ == blocks_.size()) takeover(lock);
  const bool wake = writer_waits_ && queued_ == half();
  fill_ = (next_ + queued_) % blocks_.size();
  blocks_[fill_].len = 0;
  lock.unlock();
  if (wake) queued_cv_.notify_one();
}

// Waking a sleeping thread can cost more than writing a block, so the
// caller never sleeps until the writer wakes: with every block queued, it
// waits only for the block being written, if any, and writes the others
// itself while the writer holds off.
void WriteBehindSink::takeover(std::unique_lock<std::mutex>& lock) {
  active_ = true;
  if (busy_) {
    // The block is on its way out: a short spin sees it done without the
    // cost of a wake-up.
    const unsigned seen = written_.load(std::memory_order_relaxed);
    lock.unlock();
    spinwhile(written_, seen);
    lock.lock();
    caller_waits_ = true;
    room_cv_.wait(lock, [&] { return !busy_; });
    caller_waits_ = false;
  }
  while (queued_ > 0) {
    const Block& b = blocks_[next_];
    lock.unlock();
    put(b);
    lock.lock();
    --queued_;
    next_ = (next_ + 1) % blocks_.size();
  }
  active_ = false;
}

void WriteBehindSink::put(const Block& b) {
  // After a failure the rest is dropped unwritten: the file is incomplete
  // either way.
  if (!failed_.load(std::memory_order_relaxed) && !sink_.write(b.bytes.get(), b.len)) {
    failed_.store(true, std::memory_order_release);
  }
}

// The writing thread: the queued blocks in ring order, each in one write
// call of the sink, until finish() has queued the last. Once it has
// written all there was, it sleeps until half the ring is queued.
void WriteBehindSink::run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    const std::size_t enough = queued_ == 0 ? half() : 1;
    writer_waits_ = true;
    queued_cv_.wait(lock, [&] { return !active_ && (done_ || queued_ >= enough); });
    writer_waits_ = false;
    if (queued_ == 0) return;  // done_, and everything written
    busy_ = true;
    const Block& b = blocks_[next_];
    lock.unlock();
    put(b);
    lock.lock();
    busy_ = false;
    --queued_;
    next_ = (next_ + 1) % blocks_.size();
    written_.fetch_add(1, std::memory_order_release);
    if (caller_waits_) room_cv_.notify_one();
  }
}

bool WriteBehindSink::finish() {
  if (finished_) return !failed_.load(std::memory_order_acquire);
  finished_ = true;
  if (threaded()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      // There is always room for the block being filled: ship() returns
      // only once fewer than all blocks are queued.
      if (blocks_[fill_].len > 0) ++queued_;
      done_ = true;
    }
    queued_cv_.notify_one();
    writer_.join();
  } else if (!direct_ && blocks_[0].len > 0) {
    put(blocks_[0]);  // less than a block in all: no thread was started for it
  }
  return !failed_.load(std::memory_order_acquire);
}

}  // namespace quornel
