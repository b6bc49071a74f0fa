// The crew of the parallel record pass: every job of a batch runs once,
// whatever the crew's size; an exception reaches the caller only after
// every other job of its batch has ended; a crew of one is the caller; a
// batch started runs beside the caller, and a crew going away with one in
// flight leaves no job running.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quornel {
namespace {

TEST(Workers, EveryJobRunsOnce) {
  for (int threads : {1, 2, 3, 8}) {
    Workers crew(threads);
    for (int jobs : {0, 1, 2, 5, 64}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(jobs) + " jobs");
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(jobs));
      crew.run(jobs, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
      for (int i = 0; i < jobs; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << "job " << i;
    }
  }
}

// Job 0 throws at once; the others wait until it has thrown before they
// end, so a run() that gave up early would find some of them unfinished.
// The crew works on afterwards.
TEST(Workers, AnExceptionComesAfterTheOthersEnd) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers crew(threads);
    constexpr int kJobs = 12;
    std::atomic<bool> thrown{false};
    std::atomic<int> ended{0};
    try {
      crew.run(kJobs, [&](int i) {
        if (i == 0) {
          thrown = true;
          throw std::runtime_error("job 0");
        }
        while (!thrown) std::this_thread::yield();
        ++ended;
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 0");
      EXPECT_EQ(ended, kJobs - 1);
    }
    std::atomic<int> again{0};
    crew.run(kJobs, [&](int) { ++again; });
    EXPECT_EQ(again, kJobs);
  }
}

// Where every job throws, one of their exceptions comes out, once, and
// every job has run.
TEST(Workers, OneOfManyExceptionsComesOut) {
  Workers crew(4);
  std::atomic<int> ran{0};
  try {
    crew.run(20, [&](int i) {
      ++ran;
      throw i;
    });
    ADD_FAILURE() << "no exception";
  } catch (int i) {
    EXPECT_GE(i, 0);
    EXPECT_LT(i, 20);
  }
  EXPECT_EQ(ran, 20);
  EXPECT_NO_THROW(crew.run(3, [](int) {}));
}

// A crew of one starts no thread: every job runs on the caller. So does a
// batch of one job, whatever the crew.
TEST(Workers, OneRunsOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int threads : {0, 1}) {
    Workers crew(threads);
    std::vector<std::thread::id> where(6);
    crew.run(6, [&](int i) { where[static_cast<std::size_t>(i)] = std::this_thread::get_id(); });
    for (std::thread::id id : where) EXPECT_EQ(id, caller) << threads << " threads";
  }
  Workers crew(4);
  std::thread::id where;
  crew.run(1, [&](int) { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, caller);
}

// A batch started runs beside the caller, every job once, and wait() gives
// the first exception only after the other jobs have ended; the crew then
// takes the next batch. A crew of one has run the batch before start()
// returns.
TEST(Workers, AStartedBatchRunsBesideTheCaller) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers crew(threads);
    constexpr int kJobs = 12;
    std::vector<std::atomic<int>> runs(kJobs);
    std::atomic<bool> thrown{false};
    crew.start(kJobs, [&](int i) {
      ++runs[static_cast<std::size_t>(i)];
      if (i == 0) {
        thrown = true;
        throw std::runtime_error("job 0");
      }
      while (!thrown) std::this_thread::yield();
    });
    if (threads == 1) {
      for (const std::atomic<int>& r : runs) EXPECT_EQ(r, 1);
    }
    try {
      crew.wait();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 0");
    }
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r, 1);
    EXPECT_NO_THROW(crew.wait());  // nothing in flight: it returns at once
    std::atomic<int> again{0};
    crew.start(kJobs, [&](int) { ++again; });
    crew.wait();
    EXPECT_EQ(again, kJobs);
  }
}

// A crew that goes while a batch is in flight, as when the caller throws:
// no job is left running on memory that goes after it, and no job starts
// later. Jobs that throw then are dropped, not thrown from the destructor.
TEST(Workers, GoingWithABatchInFlightEndsItsRunningJobs) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<int> started{0}, ended{0};
    try {
      Workers crew(threads);
      crew.start(400, [&](int i) {
        ++started;
        std::this_thread::yield();
        ++ended;
        if (i % 3 == 0) throw std::runtime_error("job");
      });
      throw std::logic_error("the caller's");
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "the caller's");
    }
    const int after = started;
    EXPECT_EQ(ended, after);
    EXPECT_GE(after, threads == 1 ? 400 : 0);
    std::this_thread::yield();
    EXPECT_EQ(started, after);
  }
}

}  // namespace
}  // namespace quornel
