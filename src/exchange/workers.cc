#include "exchange/workers.h"

#include <system_error>

namespace quornel {

Workers::Workers(int threads) {
  try {
    for (int i = 1; i < threads; ++i) crew_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the crew works with those it has.
  }
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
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
    lock.unlock();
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

void Workers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (job_ && next_ < jobs_); });
    if (stop_) return;
    take(lock);
  }
}

void Workers::run(int jobs, const std::function<void(int)>& job) {
  if (jobs <= 0) return;
  std::unique_lock lock(mutex_);
  job_ = &job;
  jobs_ = jobs;
  next_ = finished_ = 0;
  error_ = nullptr;
  if (jobs > 1) wake_.notify_all();
  take(lock);
  done_.wait(lock, [this] { return finished_ == jobs_; });
  job_ = nullptr;
  if (std::exception_ptr error = error_) {
    error_ = nullptr;
    std::rethrow_exception(error);
  }
}

}  // namespace quornel
