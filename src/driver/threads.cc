#include "driver/threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quornel {

namespace {
constexpr int kMeasured = 4;  // more bought nothing on 200 MB drawings
constexpr int kMost = 64;
}  // namespace

int threadsfor(const char* setting, unsigned cores) {
  if (setting) {
    int n = 0;
    const char* end = setting + std::strlen(setting);
    const auto [at, error] = std::from_chars(setting, end, n);
    if (error == std::errc() && at == end && at != setting && n >= 1 && n <= kMost) return n;
  }
  return std::clamp(static_cast<int>(std::min(cores, 64u)), 1, kMeasured);
}

int runthreads() {
  return threadsfor(std::getenv("QUORNEL_THREADS"), std::thread::hardware_concurrency());
}

}  // namespace quornel
