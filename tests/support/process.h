// Test helper for the suites that run the real built command (end-to-end
// and reliability, POSIX only): temporary directories, whole-file reads and
// writes, and one way to start a program in a directory of its own, do
// something while it runs, and take what it wrote, how it ended and how
// long it took.
//
// Everything the child needs is made before the fork; after it the child
// only sets up its descriptors, signals, limits and directory and execs.
// The program starts as a shell would start it: every signal at its
// default and none blocked, whatever the test runner ignores or blocks.
// Standard output (and standard error and descriptor 3 where asked) are
// pipes, read while the program runs (a file would count against a file
// size limit of the program's); once the program has ended, what they hold
// is taken and no more is waited for, so a grandchild that keeps them open
// (Wine's server, say) holds nothing up.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quornel::testing {

/// The words before a command that run it as nobody, with no group but
/// nobody's: how a suite run as root tries what an ordinary user meets.
/// `--clear-groups` stands last, so a test may put a `--groups=` of its own
/// in its place.
inline const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                   "--clear-groups"};

/// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  /// `prefix` starts the directory's name, e.g. "quornel-e2e".
  explicit TempDir(std::string_view prefix = "quornel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

/// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readfile(const std::string& path);
/// Creates or replaces `path` with `bytes`; throws on failure.
void writefile(const std::string& path, std::string_view bytes);
/// The names in `dir`, sorted, without "." and "..".
std::vector<std::string> listdir(const std::string& dir);

/// One program to start.
struct Launch {
  std::vector<std::string> argv;  ///< argv[0] is looked up in PATH unless it holds a '/'
  std::string dir;                ///< working directory of the program
  /// "NAME=value" entries added to the environment or replacing a variable;
  /// an ASAN_OPTIONS entry is appended to what is set already, so that the
  /// sanitizer options of the test preset still hold.
  std::vector<std::string> env;
  long long aslimit = -1;     ///< RLIMIT_AS (address space) in bytes; -1 for none
  long long fsizelimit = -1;  ///< RLIMIT_FSIZE in bytes; -1 for none
  /// With `fsizelimit`: SIGXFSZ stays at its default, so that a write past
  /// the limit ends the program unless the program sees to the signal
  /// itself. Otherwise SIGXFSZ is ignored and such a write fails with EFBIG.
  bool keepsigxfsz = false;
  unsigned alarmseconds = 0;  ///< SIGALRM after this long (a hang ends); 0 for none
  /// SIGKILL this long after the start, unless the program ended before.
  std::optional<std::chrono::nanoseconds> killafter;
  bool takeerr = false;     ///< capture standard error; otherwise it is ours
  /// Standard output a pseudo-terminal in raw mode (no line-end
  /// translation) instead of a pipe, so the program sees a terminal.
  bool terminal = false;
  /// Standard output a pipe whose read end is closed before the program
  /// starts: every write to it fails with EPIPE, or raises SIGPIPE.
  bool deadstdout = false;
  /// Standard output closed altogether (`>&-`): the program starts with no
  /// descriptor 1, and writes nothing that can be read.
  bool closedstdout = false;
  bool takereport = false;  ///< give the program a descriptor 3 and capture it
};

/// How a program ended and what it wrote.
struct Outcome {
  int exitcode = -1;  ///< the exit status, or -1 when a signal ended it
  int signal = 0;     ///< the signal that ended it, or 0
  std::string out;    ///< its standard output (standard input was empty)
  std::string err;    ///< its standard error, when taken
  std::string report; ///< what it wrote to descriptor 3, when taken
  std::chrono::duration<double> elapsed{};
};

/// A program started by startprocess(). Its output is read from the start
/// on; it is reaped only by wait(), so that signal() (and `killafter`) can
/// never reach another process that took its id. Use one object from one
/// thread.
class Running {
 public:
  Running(Running&&) noexcept;
  Running& operator=(Running&&) = delete;
  /// A program not waited for is killed (SIGKILL) and reaped.
  ~Running();
  /// Sends `sig` to the program, unless wait() has reaped it already.
  void signal(int sig) const;
  /// Waits for the program to end and takes what it wrote; once only.
  Outcome wait();

 private:
  struct State;
  explicit Running(std::unique_ptr<State> state);
  friend Running startprocess(const Launch& what);
  std::unique_ptr<State> state_;
};

/// Starts `what` and returns at once. Throws when the program cannot be
/// started at all (a failed exec shows as exit status 127), or when both
/// `terminal` and `deadstdout` are asked.
Running startprocess(const Launch& what);

/// Starts `what` and waits for it to end: startprocess(what).wait().
Outcome runprocess(const Launch& what);

}  // namespace quornel::testing
