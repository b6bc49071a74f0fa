/*
 * Settles a run's thread counts from two environment variables, the machine's cores and the size
 * in bytes. runthreads() takes the wanted record counts first, decides on I/O threads from them,
 * then trims both counts to the cores left over. The other functions work from their arguments
 * alone.
 */
#include "driver/threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quornel {

namespace {
constexpr int kMost = 64;
}  // namespace

int threadsfor(const char* setting, unsigned cores, int most, std::uint64_t bytes) {
  if (setting) {
    int n = 0;
    const char* end = setting + std::strlen(setting);
    const auto [at, error] = std::from_chars(setting, end, n);
    // The whole string must be the number: "4x", "+4", "0" and "65" fall through. One that passes
    // overrides both `most` and the size.
    if (error == std::errc() && at == end && at != setting && n >= 1 && n <= kMost) return n;
  }
  if (bytes < kThreadsFrom) return 1;
  return std::clamp(static_cast<int>(std::min(cores, static_cast<unsigned>(kMost))), 1, most);
}

int textthreadsfor(const char* setting, unsigned cores, std::uint64_t bytes) {
  if (bytes >= kTextThreadsFrom && bytes < kThreadsFrom) {
    // kThreadsFrom stands in for the smaller real size, which threadsfor() would answer with 1.
    return threadsfor(setting, cores, kFewForTexts, kThreadsFrom);
  }
  return threadsfor(setting, cores, kMostForTexts, bytes);
}

bool iothreadsfor(const char* setting, int records, std::uint64_t bytes, unsigned cores) {
  if (setting && std::strcmp(setting, "0") == 0) return false;
  if (setting && std::strcmp(setting, "1") == 0) return true;
  return records > 1 || (bytes >= kIoThreadsFrom && cores > 1);
}

int freethreads(int records, unsigned cores, bool io) {
  const int besides = 1 + (io ? 2 : 0);
  if (records <= 2 || cores == 0) return records;
  // With 8 records, 8 cores and I/O threads, 8 - 3 leaves 5; with 4 cores the floor of 2 holds,
  // even against QUORNEL_THREADS.
  return std::min(records, std::max(2, static_cast<int>(std::min(cores, 1024u)) - besides));
}

Threads runthreads(std::uint64_t bytes) {
  Threads t;
  const char* setting = std::getenv("QUORNEL_THREADS");
  const unsigned cores = std::thread::hardware_concurrency();
  t.records = threadsfor(setting, cores, kMostThreads, bytes);
  t.textrecords = textthreadsfor(setting, cores, bytes);
  t.io = iothreadsfor(std::getenv("QUORNEL_IO_THREADS"), t.records, bytes, cores);
  t.records = freethreads(t.records, cores, t.io);
  t.textrecords = freethreads(t.textrecords, cores, t.io);
  return t;
}

}  // namespace quornel
