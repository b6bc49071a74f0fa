#include "parallel/workers.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace quornel {

Workers::Workers(int threads) {
  try {
    for (int i = 1; i < threads; ++i) crew_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the crew works with those it has.
  }
}

// A batch in flight belongs to a caller that is leaving, most likely with
// an exception of its own: the jobs no thread has begun are dropped, and
// those running end before the memory they write goes.
Workers::~Workers() {
  {
    std::unique_lock lock(mutex_);
    if (job_) {
      finished_ += jobs_ - next_;
      next_ = jobs_;
      done_.wait(lock, [this] { return finished_ == jobs_; });
      job_ = nullptr;
    }
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : crew_) t.join();
}

// Runs jobs until none is left to start. Called with the lock held; runs
// each job without it.
void Workers::take(std::unique_lock<std::mutex>& lock) {
  while (job_ && next_ < jobs_) {
    const int i = next_++;
    const bool wakeone = next_ < jobs_ && sleeping_ > 0;
    lock.unlock();
    if (wakeone) wake_.notify_one();  // the next sleeper, who wakes the one after
    std::exception_ptr error;
    try {
      (*job_)(i);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (++finished_ == jobs_) done_.notify_all();
  }
}

// Between the batches of a pipeline there is little time, and waking a
// sleeping thread costs the waker more than the wait: a thread that has
// run out of jobs looks out for the next batch a little while before it
// sleeps. Sleepers are woken one at a time: the caller wakes one, and
// each thread that takes a job while more are left wakes the next, so
// that the caller, whose thread the pipeline waits for, pays for one wake
// a batch, not one for every thread (what a wake costs the waker:
// bench/README.md, "What the defaults rest on").
void Workers::linger() {
  const unsigned seen = posted_.load(std::memory_order_acquire);
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLingerMicros);
  while (posted_.load(std::memory_order_acquire) == seen &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

void Workers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stop_ && !(job_ && next_ < jobs_)) {
      lock.unlock();
      linger();
      lock.lock();
    }
    ++sleeping_;
    wake_.wait(lock, [this] { return stop_ || (job_ && next_ < jobs_); });
    --sleeping_;
    if (stop_) return;
    take(lock);
  }
}

// Sets a batch up. Called with the lock held.
void Workers::begin(int jobs, const std::function<void(int)>* job) {
  job_ = job;
  jobs_ = jobs;
  next_ = finished_ = 0;
  error_ = nullptr;
  posted_.fetch_add(1, std::memory_order_release);
}

// Waits for every job of the batch, then gives its first exception.
void Workers::finish(std::unique_lock<std::mutex>& lock) {
  done_.wait(lock, [this] { return finished_ == jobs_; });
  job_ = nullptr;
  if (std::exception_ptr error = std::exchange(error_, nullptr)) {
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void Workers::run(int jobs, const std::function<void(int)>& job) {
  if (jobs <= 0) return;
  std::unique_lock lock(mutex_);
  begin(jobs, &job);
  take(lock);  // wakes a sleeper as it takes the first job
  finish(lock);
}

void Workers::start(int jobs, std::function<void(int)> job) {
  if (jobs <= 0) return;
  wait();  // one batch at a time
  std::unique_lock lock(mutex_);
  batch_ = std::move(job);
  begin(jobs, &batch_);
  if (crew_.empty()) {
    take(lock);  // no thread to hand them to: here, now
    return;
  }
  const bool wakeone = sleeping_ > 0;
  lock.unlock();
  if (wakeone) wake_.notify_one();
}

void Workers::wait() {
  std::unique_lock lock(mutex_);
  if (!job_) return;
  take(lock);
  finish(lock);
}

}  // namespace quornel
