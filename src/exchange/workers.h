// A fixed crew of threads for the parallel record pass. run() shares a batch of jobs
// out among the crew and the calling thread and returns when all are done.
// A crew the system will not start runs everything on the caller.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quornel {

class Workers {
 public:
  /// A crew of `threads` threads in all, the caller's included.
  explicit Workers(int threads);
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  /// Runs job(0) to job(jobs - 1), in any order and at once, and waits for
  /// all of them. The first exception a job throws is thrown again here,
  /// after the others have finished.
  void run(int jobs, const std::function<void(int)>& job);

 private:
  void serve();
  void take(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> crew_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int jobs_ = 0, next_ = 0, finished_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace quornel
