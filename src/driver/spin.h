// A short spin for the reading-ahead and writing-behind threads: a block on
// its way lands within microseconds, which a spin sees without the cost of
// a sleep and a wake-up (tens of microseconds and more).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace quornel {

/// Spins, yielding, while `count` still reads `seen`, for at most half a
/// millisecond. The caller then waits the usual way if it must.
inline void spinwhile(const std::atomic<unsigned>& count, unsigned seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  while (count.load(std::memory_order_acquire) == seen &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

}  // namespace quornel
