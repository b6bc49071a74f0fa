// What the crash, fault and hostile-input tests share: runs of the real
// built quornel in a directory of its own with its standard output, exit
// status and peak memory taken, and a sample drawing. Temporary
// directories, file reads and writes and the process start itself are the
// test support's (support/process.h), shared with the end-to-end suite.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"

namespace reliability {

/// Sanitized builds run many times slower and find nothing in a big input
/// that a moderate one does not show: they make the large inputs smaller by
/// this factor.
#ifdef QUORNEL_SANITIZED
inline constexpr std::size_t kShrink = 8;
#else
inline constexpr std::size_t kShrink = 1;
#endif

/// The banner that every run writes first, without a line end.
inline constexpr std::string_view kBanner =
    "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";

/// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir : public quornel::testing::TempDir {
 public:
  TempDir() : quornel::testing::TempDir("quornel-reliability") {}
};

using quornel::testing::listdir;
using quornel::testing::readfile;
using quornel::testing::writefile;
/// Removes everything inside `dir`.
void emptydir(const std::string& dir);
/// Bytes free for an unprivileged writer on the file system of `path`.
std::uint64_t freebytes(const std::string& path);

/// How a run of quornel ended.
struct Result {
  int exitcode = -1;   // the exit status, or -1 when a signal ended it
  int signal = 0;      // the signal that ended it, or 0
  std::string out;     // everything it wrote to standard output
  long maxrsskb = 0;   // its peak resident set size, in KiB (not for killed runs)
  std::chrono::duration<double> elapsed{};
};

/// Runs quornel with `args` in `dir` (standard input empty) and waits for
/// it. `env` entries are added to the environment, "ASAN_OPTIONS=..." ones
/// appended to what is already set. With `killafter`, the run is ended by
/// SIGKILL that long after it started, unless it has ended by itself, and
/// its peak memory is not taken.
Result runquornel(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {},
                  std::optional<std::chrono::nanoseconds> killafter = std::nullopt);

/// A run of quornel with `args` in `dir`, for support/process.h to start:
/// standard error taken apart from standard output, `env` added, and ended
/// by SIGALRM should it hang for two minutes.
quornel::testing::Launch launch(const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {});

/// That run, waited for.
quornel::testing::Outcome run(const std::string& dir, const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {});

/// What a plain run with `args` makes of `input`; throws when the run fails.
std::string through(const std::string& input, const std::vector<std::string>& args);

/// A drawing of about `bytes` bytes in CR LF: a header with every table, then
/// a repeating mix of text records (ASCII and Shift-JIS), attribute tokens
/// and passed-through records. The same `seed` gives the same bytes.
std::string sampledrawing(std::size_t bytes, std::uint64_t seed = 1);

/// Shows bytes for a failure message (see support/bytes.h), cut after
/// `limit` bytes.
inline std::string escaped(std::string_view s, std::size_t limit = 120) {
  return quornel::testing::escaped(s, limit);
}

}  // namespace reliability
