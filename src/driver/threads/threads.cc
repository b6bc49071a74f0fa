#include "driver/threads/threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quornel {

namespace {
constexpr int kMost = 64;

// The count a setting gives, or 0 where it gives none.
int countof(const char* setting) {
  if (!setting) return 0;
  int n = 0;
  const char* end = setting + std::strlen(setting);
  const auto [at, error] = std::from_chars(setting, end, n);
  return error == std::errc() && at == end && at != setting && n >= 1 && n <= kMost ? n : 0;
}

unsigned machinecores() { return std::thread::hardware_concurrency(); }
}  // namespace

int threadsfor(const char* setting, unsigned cores, int most, std::uint64_t bytes) {
  const int plan =
      bytes < kThreadsFrom
          ? 1
          : std::clamp(static_cast<int>(std::min(cores, static_cast<unsigned>(kMost))), 1, most);
  const int n = countof(setting);
  return n != 0 ? std::min(plan, n) : plan;
}

int pipethreadsfor(const char* setting, unsigned cores) {
  int n = kPipeThreads;
  if (const int most = countof(setting)) n = std::min(n, most);
  if (cores > 0) n = std::min(n, static_cast<int>(std::min(cores, 1024u)));
  return n >= kPipeFewest ? n - 1 : 0;
}

bool iothreadsfor(const char* setting, int records, std::uint64_t bytes, unsigned cores) {
  if (setting && std::strcmp(setting, "0") == 0) return false;
  if (setting && std::strcmp(setting, "1") == 0) return true;
  return records > 1 || (bytes >= kIoThreadsFrom && cores > 1);
}

int freethreads(int records, unsigned cores, bool io) {
  const int besides = 1 + (io ? 2 : 0);
  if (records <= 2 || cores == 0) return records;
  return std::min(records, std::max(2, static_cast<int>(std::min(cores, 1024u)) - besides));
}

Threads threadsof(const char* setting, const char* io, std::uint64_t bytes, unsigned (*cores)(),
                  const char* forced) {
  Threads t;
  // Under every size rule the machine decides nothing, unless a count is
  // forced: asking it reads a file of the system's, a cost a small
  // drawing's run notices (bench/README.md, "The one-thread text record").
  const int force = countof(forced);
  const unsigned n = bytes < kPipeFrom && force <= 1 ? 0 : cores();
  if (force != 0) {
    t.records = t.textrecords = force;
  } else if (bytes >= kPipeFrom && bytes < kThreadsFrom) {
    // The pipeline reads on the calling thread and writes from its own.
    t.textpipe = pipethreadsfor(setting, n);
    t.pipe = bytes >= kPipeLinesFrom ? t.textpipe : 0;
    t.io = iothreadsfor(io, 1, bytes, n);
    // Where the pipeline gets too few threads (a setting of two, or two
    // processors), a drawing mostly of texts still gains from a second
    // record thread in the block layer once it is large enough to read
    // ahead and write behind; one mostly of lines stays on the plain pass,
    // which two record threads did not beat at these sizes.
    if (t.textpipe == 0 && bytes >= kIoThreadsFrom) {
      t.textrecords = freethreads(threadsfor(setting, n, 2, kThreadsFrom), n, t.io);
    }
    return t;
  } else {
    t.records = threadsfor(setting, n, kMostThreads, bytes);
    t.textrecords = threadsfor(setting, n, kMostForTexts, bytes);
  }
  t.io = iothreadsfor(io, t.records, bytes, n);
  t.records = freethreads(t.records, n, t.io);
  t.textrecords = freethreads(t.textrecords, n, t.io);
  return t;
}

int recordthreadsof(const Threads& t, std::size_t block, const TextLook& look) {
  if (t.textrecords <= t.records) return t.records;
  return look(t.records > 1 ? block : kSmallLook) ? t.textrecords : t.records;
}

int pipethreadsof(const Threads& t, const TextLook& look) {
  if (t.textpipe <= t.pipe) return t.pipe;
  return look(kSmallLook) ? t.textpipe : t.pipe;
}

Threads runthreads(std::uint64_t bytes) {
  return threadsof(std::getenv("QUORNEL_THREADS"), std::getenv("QUORNEL_IO_THREADS"), bytes,
                   machinecores, std::getenv("QUORNEL_FORCETHREADS"));
}

}  // namespace quornel
