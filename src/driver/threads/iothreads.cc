#include "driver/threads/iothreads.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quornel {

BlockQueue::BlockQueue(std::size_t blocks, std::size_t blockbytes, Helper helper)
    : ring_(std::max<std::size_t>(blocks, 1)), blockbytes_(blockbytes),
      producerwake_(helper == Helper::producer ? std::max<std::size_t>(ring_.size() / 2, 1) : 1),
      consumerwake_(helper == Helper::consumer ? std::max<std::size_t>(ring_.size() / 2, 1) : 1) {}

// Waking a thread costs more than handing it a block, so a helper that
// has caught up sleeps until half the ring is ready for it.
BlockQueue::Block* BlockQueue::claim() {
  std::unique_lock lock(m_);
  if (count_ == ring_.size()) {
    room_.wait(lock, [&] { return stopped_ || ring_.size() - count_ >= producerwake_; });
  }
  if (stopped_) return nullptr;
  Block& b = ring_[(head_ + count_) % ring_.size()];
  lock.unlock();
  // The producer alone touches a claimed block until push(). A block gets
  // its memory when first claimed: a small drawing costs one block.
  if (!b.bytes) b.bytes = std::make_unique_for_overwrite<char[]>(blockbytes_);
  b.len = 0;
  b.status = 0;
  b.last = false;
  return &b;
}

void BlockQueue::push() {
  std::unique_lock lock(m_);
  ++count_;
  const bool wake = count_ >= consumerwake_ || ring_[(head_ + count_ - 1) % ring_.size()].last;
  lock.unlock();
  if (wake) ready_.notify_one();
}

BlockQueue::Block* BlockQueue::front() {
  std::unique_lock lock(m_);
  if (count_ == 0) {
    ready_.wait(lock, [&] { return finished_ || count_ >= consumerwake_; });
  }
  return count_ > 0 ? &ring_[head_] : nullptr;
}

void BlockQueue::pop() {
  std::unique_lock lock(m_);
  head_ = (head_ + 1) % ring_.size();
  --count_;
  const bool wake = ring_.size() - count_ >= producerwake_;
  lock.unlock();
  if (wake) room_.notify_one();
}

void BlockQueue::finish() {
  {
    std::lock_guard lock(m_);
    finished_ = true;
  }
  ready_.notify_one();
}

void BlockQueue::stop() {
  {
    std::lock_guard lock(m_);
    stopped_ = true;
  }
  room_.notify_one();
}

void BlockQueue::fail(std::exception_ptr e) {
  {
    std::lock_guard lock(m_);
    error_ = e;
    finished_ = stopped_ = true;
  }
  ready_.notify_one();
  room_.notify_one();
}

void BlockQueue::rethrow() {
  std::exception_ptr e;
  {
    std::lock_guard lock(m_);
    e = std::exchange(error_, nullptr);  // thrown once; later calls see a failed queue
  }
  if (e) std::rethrow_exception(e);
}

ReadAheadSource::ReadAheadSource(ByteSource& src, std::size_t blockbytes, std::size_t blocks)
    : src_(src), blockbytes_(std::max<std::size_t>(blockbytes, 1)),
      queue_(blocks, blockbytes_, BlockQueue::Helper::producer), helper_(blocks == 0) {}

ReadAheadSource::~ReadAheadSource() {
  if (!threaded()) return;
  queue_.stop();
  helper_.join();  // a read call in progress finishes first; a file's read always returns
}

// The reading thread: one read call of the source per block, until the
// source ends or fails or the consumer stops.
void ReadAheadSource::run() {
  while (BlockQueue::Block* b = queue_.claim()) {
    const long long n = src_.read(b->bytes.get(), blockbytes_);
    b->len = n > 0 ? static_cast<std::size_t>(n) : 0;
    b->last = n <= 0;
    b->status = n < 0 ? -1 : 0;
    const bool last = b->last;
    queue_.push();
    if (last) return;  // the end or an error, as the source said: read no further
  }
}

// The source's last word, 0 (the end) or -1 (an error), given from now
// on to every call.
long long ReadAheadSource::end(long long status) {
  ended_ = true;
  endstatus_ = status;
  return status;
}

// A read on the caller's thread: before the thread, or without one.
long long ReadAheadSource::readdirect(char* buf, std::size_t n) {
  const long long k = src_.read(buf, n);
  if (k <= 0) return end(k < 0 ? -1 : 0);
  directbytes_ += static_cast<std::size_t>(k);
  return k;
}

// The first block's worth is read here, on the caller's thread; the thread
// starts after it.
long long ReadAheadSource::read(char* buf, std::size_t n) {
  if (ended_) return endstatus_;
  if (n == 0) return 0;
  if (!threaded() && (directbytes_ < blockbytes_ || !helper_.start(queue_, [this] { run(); }))) {
    return readdirect(buf, n);
  }
  return readqueued(buf, n);
}

// A read from the blocks the thread has queued.
long long ReadAheadSource::readqueued(char* buf, std::size_t n) {
  if (!block_ && !(block_ = queue_.front())) {
    queue_.rethrow();  // the thread ended without its last block: it threw
    return end(-1);
  }
  const std::size_t k = std::min(n, block_->len - pos_);
  std::memcpy(buf, block_->bytes.get() + pos_, k);
  pos_ += k;
  if (pos_ == block_->len) {
    if (block_->last) {
      // Every byte before the end or the error is out; from here on each
      // call says which it was.
      end(block_->status);
      if (k == 0) return endstatus_;
    } else {
      queue_.pop();
      block_ = nullptr;
      pos_ = 0;
    }
  }
  return static_cast<long long>(k);
}

bool ReadAheadSource::rewind() {
  if (threaded()) {
    queue_.stop();  // wakes a thread that waits for room; one at the end has returned
    helper_.join();
  }
  helper_.godirect();  // what the ring holds is of the bytes before
  block_ = nullptr;
  pos_ = 0;
  ended_ = false;
  endstatus_ = 0;
  if (src_.rewind()) return true;
  end(-1);
  return false;
}

WriteBehindSink::WriteBehindSink(ByteSink& sink, std::size_t blockbytes, std::size_t blocks)
    : sink_(sink), blockbytes_(std::max<std::size_t>(blockbytes, 1)),
      queue_(blocks, blockbytes_, BlockQueue::Helper::consumer), helper_(blocks == 0) {}

WriteBehindSink::~WriteBehindSink() {
  try {
    finish();
  } catch (...) {
    // Only a run that is already failing gets here without finish().
  }
}

// The writing thread: the queued blocks in order, one write call each,
// until finish(). After a failed write it takes no more, and write() then
// says so.
void WriteBehindSink::run() {
  while (BlockQueue::Block* b = queue_.front()) {
    if (!sink_.write(b->bytes.get(), b->len)) {
      threadfailed_ = true;
      queue_.stop();
      return;
    }
    queue_.pop();
  }
}

// The caller's own write, where no thread writes.
void WriteBehindSink::put(const char* buf, std::size_t n) {
  if (!failed_ && n > 0 && !sink_.write(buf, n)) failed_ = true;
}

// Hands the full block to the thread, starting it for the first one.
// Without a thread the block, and everything after it, is written here.
void WriteBehindSink::ship() {
  if (!helper_.start(queue_, [this] { run(); })) {
    put(block_->bytes.get(), block_->len);
    block_ = nullptr;
    return;
  }
  queue_.push();
  // The next block is claimed at once: with every block queued, this
  // waits for the oldest to be written, and a failure shows here.
  block_ = queue_.claim();
  if (!block_) {
    failed_ = true;
    queue_.rethrow();
  }
}

bool WriteBehindSink::write(const char* buf, std::size_t n) {
  if (finished_ || failed_) return false;
  while (n > 0 && !helper_.direct() && !failed_) {
    if (!block_ && !(block_ = queue_.claim())) {
      failed_ = true;     // the thread stopped at a failed write,
      queue_.rethrow();   // or threw
      return false;
    }
    const std::size_t k = std::min(n, blockbytes_ - block_->len);
    std::memcpy(block_->bytes.get() + block_->len, buf, k);
    block_->len += k;
    buf += k;
    n -= k;
    if (block_->len == blockbytes_) ship();
  }
  if (helper_.direct()) put(buf, n);
  return !failed_;
}

bool WriteBehindSink::finish() {
  if (finished_) return !failed_;
  finished_ = true;
  if (threaded()) {
    if (block_ && block_->len > 0) queue_.push();
    queue_.finish();
    helper_.join();
    failed_ = failed_ || threadfailed_;
    try {
      queue_.rethrow();
    } catch (...) {
      failed_ = true;
      throw;
    }
  } else if (block_) {
    put(block_->bytes.get(), block_->len);  // less than a block in all: no thread for it
  }
  block_ = nullptr;
  return !failed_;
}

}  // namespace quornel
