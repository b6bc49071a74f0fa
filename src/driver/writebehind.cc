#include "driver/writebehind.h"

#include <algorithm>
#include <cstring>
#include <system_error>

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

// Queues the full block that write() filled and takes the next one, once
// the writing thread has freed it. Without a thread, the block is written
// here, and so is everything after it.
void WriteBehindSink::ship() {
  if (!threaded() && !start()) {
    if (!sink_.write(blocks_[fill_].bytes.get(), blocks_[fill_].len)) {
      failed_.store(true, std::memory_order_release);
    }
    blocks_.clear();
    direct_ = true;
    return;
  }
  std::unique_lock<std::mutex> lock(m_);
  ++queued_;
  queued_cv_.notify_one();
  // The block after the queued ones is free while fewer than all are
  // queued; with all of them queued it is the one being written.
  room_cv_.wait(lock, [&] { return queued_ < blocks_.size(); });
  fill_ = (fill_ + 1) % blocks_.size();
  blocks_[fill_].len = 0;
}

// The writing thread: the queued blocks in ring order, each in one write
// call of the sink, until finish() has queued the last. After a failure the
// rest is dropped unwritten: the file is incomplete either way.
void WriteBehindSink::run() {
  for (std::size_t i = 0;; i = (i + 1) % blocks_.size()) {
    {
      std::unique_lock<std::mutex> lock(m_);
      queued_cv_.wait(lock, [&] { return queued_ > 0 || done_; });
      if (queued_ == 0) return;  // done_, and everything written
    }
    const Block& b = blocks_[i];
    if (!failed_.load(std::memory_order_relaxed) && !sink_.write(b.bytes.get(), b.len)) {
      failed_.store(true, std::memory_order_release);
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      --queued_;
    }
    room_cv_.notify_one();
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
    // Less than a block in all: no thread was started for it.
    if (!sink_.write(blocks_[0].bytes.get(), blocks_[0].len)) {
      failed_.store(true, std::memory_order_release);
    }
  }
  return !failed_.load(std::memory_order_acquire);
}
}  // namespace quornel
