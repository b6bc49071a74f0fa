// A fixed crew of threads for the parallel record pass. run() shares a batch of jobs
// out among the crew and the calling thread and returns when all are done;
// start() hands a batch to the crew and returns at once, so that the
// caller works on beside it until wait(). A crew the system will not start
// runs everything on the caller. No thread outlives the crew, and a crew
// going away with a batch in flight waits for the jobs already running.
#pragma once

#include <atomic>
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
  /// Starts none of the jobs of a batch in flight that no thread has
  /// started, waits for those running (dropping their exceptions), and
  /// joins the crew.
  ~Workers();

  /// Runs job(0) to job(jobs - 1), in any order and at once, and waits for
  /// all of them. The first exception a job throws is thrown again here,
  /// after the others have finished.
  void run(int jobs, const std::function<void(int)>& job);

  /// Starts job(0) to job(jobs - 1) on the crew's threads and returns
  /// before they end; a crew without threads runs them all here first.
  /// One batch at a time: a batch still in flight is waited for first, as
  /// by wait(), and its exception thrown here.
  void start(int jobs, std::function<void(int)> job);
  /// Waits for the batch start() began, running here the jobs no thread
  /// has taken yet. The first exception a job threw is thrown again here,
  /// after the others have finished. Without a batch in flight it returns.
  void wait();
  /// True when the crew has threads besides the caller's.
  bool threaded() const { return !crew_.empty(); }

 private:
  static constexpr int kLingerMicros = 100;

  void serve();
  void linger();
  void take(std::unique_lock<std::mutex>& lock);
  void begin(int jobs, const std::function<void(int)>* job);
  void finish(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> crew_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(int)> batch_;  // the jobs of start(), kept while they run
  const std::function<void(int)>* job_ = nullptr;
  int jobs_ = 0, next_ = 0, finished_ = 0;
  int sleeping_ = 0;  // threads waiting on wake_
  bool stop_ = false;
  std::atomic<unsigned> posted_{0};    // batches begun, for threads that linger
  std::exception_ptr error_;
};

}  // namespace quornel
