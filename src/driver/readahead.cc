#include "driver/readahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "driver/spin.h"

namespace quornel {

ReadAheadSource::ReadAheadSource(ByteSource& src, Form form, std::size_t blocksize,
                                 std::size_t blocks)
    : src_(src), form_(form), blocksize_(std::max<std::size_t>(blocksize, 1)),
      blocks_wanted_(blocks) {}

// Sets up the ring and starts the reading thread. Returns false, for good,
// when there is to be no ring or no thread can be had.
bool ReadAheadSource::start() {
  if (blocks_wanted_ == 0) return false;
  blocks_.resize(blocks_wanted_);
  for (Block& b : blocks_) b.bytes = std::make_unique_for_overwrite<char[]>(blocksize_);
  try {
    reader_ = std::thread(&ReadAheadSource::run, this);
    return true;
  } catch (const std::system_error&) {
    blocks_.clear();
    blocks_wanted_ = 0;
    return false;
  }
}

ReadAheadSource::~ReadAheadSource() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  room_cv_.notify_one();
  // A read call in progress finishes first; a file's read always returns.
  reader_.join();
}

// One read call of the source into `b`, in the form asked for.
void ReadAheadSource::fillblock(Block& b) {
  long long n = src_.read(b.bytes.get(), blocksize_);
  b.len = n > 0 ? static_cast<std::size_t>(n) : 0;
  b.last = n <= 0;
  b.status = n < 0 ? -1 : 0;
  if (form_ == kText && n > 0) b.len = totext(b.bytes.get(), b.len, b.last);  // a Ctrl-Z ends it
}

// The reading thread: one read call per free block, in ring order, until
// the source ends or fails or the consumer goes away.
//
// Waking a sleeping thread can cost more than reading a block, so the
// consumer never sleeps until the reader wakes: while it is in read() the
// reader holds off, and when no block is ready and none is being read, the
// consumer reads for itself, as without a ring. The reader fills the ring
// while the consumer is busy elsewhere and, once it is full, sleeps until
// half of it is free.
void ReadAheadSource::run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    refilling_ = refilling_ || ready_ == blocks_.size();
    reader_waits_ = true;
    room_cv_.wait(lock, [&] { return readercango(); });
    reader_waits_ = false;
    if (stop_) return;
    refilling_ = false;
    busy_ = true;
    // The consumer took every block before this one, or is still taking
    // them: the next to fill comes after the ready ones.
    Block& b = blocks_[(head_ + ready_) % blocks_.size()];
    lock.unlock();
    fillblock(b);
    lock.lock();
    busy_ = false;
    ++ready_;
    filled_.fetch_add(1, std::memory_order_release);
    if (b.last) lastin_ = true;
    if (consumer_waits_) ready_cv_.notify_one();
    if (lastin_) return;  // the end or an error, as the source said: read no further
  }
}

bool ReadAheadSource::readercango() const {
  if (stop_) return true;
  if (active_) return false;
  return refilling_ ? ready_ <= blocks_.size() - half() : ready_ < blocks_.size();
}

// A read on the caller's thread, before the ring or without one. In text
// form a read whose bytes were all CRs gives none, and the next is made.
long long ReadAheadSource::readdirect(char* buf, std::size_t n) {
  for (;;) {
    long long k = src_.read(buf, n);
    if (k <= 0) {
      ended_ = true;  // as the ring would: the source said its last
      endstatus_ = k < 0 ? -1 : 0;
      return endstatus_;
    }
    direct_ += static_cast<std::size_t>(k);
    if (form_ == kRaw) return k;
    std::size_t len = totext(buf, static_cast<std::size_t>(k), ended_);
    if (len > 0 || ended_) return static_cast<long long>(len);
  }
}

// Waits for the block being read. It is on its way, so the wait starts
// with a short spin, which sees it land without the cost of a wake-up.
void ReadAheadSource::awaitblock(std::unique_lock<std::mutex>& lock) {
  const unsigned seen = filled_.load(std::memory_order_relaxed);
  lock.unlock();
  spinwhile(filled_, seen);
  lock.lock();
  consumer_waits_ = true;
  ready_cv_.wait(lock, [&] { return ready_ > 0; });
  consumer_waits_ = false;
}

long long ReadAheadSource::read(char* buf, std::size_t n) {
  if (ended_) return endstatus_;
  if (n == 0) return 0;
  if (!threaded() && (direct_ < blocksize_ || !start())) return readdirect(buf, n);
  std::size_t got = 0;
  std::unique_lock<std::mutex> lock(m_);
  active_ = true;
  while (got < n) {
    if (ready_ == 0) {
      if (!busy_) {
        // Nothing read ahead and nothing on its way: read here, in the
        // reader's place, which holds off meanwhile.
        lock.unlock();
        long long k = readdirect(buf + got, n - got);
        lock.lock();
        if (k > 0) got += static_cast<std::size_t>(k);
        stop_ = stop_ || ended_;  // the source said its last: the reader reads no more
        break;
      }
      if (got > 0) break;  // give what there is rather than wait
      awaitblock(lock);
    }
    const Block& b = blocks_[head_];
    lock.unlock();
    std::size_t k = std::min(n - got, b.len - pos_);
    std::memcpy(buf + got, b.bytes.get() + pos_, k);
    got += k;
    pos_ += k;
    lock.lock();
    if (pos_ < b.len) break;  // n bytes given
    if (b.last) {
      // Every byte before the end or the error has been handed out; from
      // here on each call says which it was. The reading thread has
      // stopped, and the block stays taken.
      ended_ = true;
      endstatus_ = b.status;
      break;
    }
    --ready_;
    head_ = (head_ + 1) % blocks_.size();
    pos_ = 0;
  }
  active_ = false;
  const bool wake = reader_waits_ && readercango();
  lock.unlock();
  if (wake) room_cv_.notify_one();
  return got > 0 || !ended_ ? static_cast<long long>(got) : endstatus_;
}

}  // namespace quornel
