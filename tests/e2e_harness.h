// Harness for the end-to-end tests: a fresh directory per test, the real
// command run there, and byte-exact comparison of what it leaves behind.
//
// Settings, from the environment:
//   QUORNEL_COMMAND   the command as whitespace-separated words, for instance
//                     "wine /path/to/quornel.exe"; when unset, the quornel
//                     executable of this build.
//   QUORNEL_PLATFORM  "posix" (the default) or "windows". Cases that only a
//                     POSIX system can arrange (file size limits, LD_PRELOAD)
//                     skip on "windows"; where Windows answers otherwise (it
//                     refuses to open a directory as a file), the expected
//                     result follows the platform.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"

namespace e2e {

/// Every entry of a directory tree: relative path to its bytes. A directory
/// is the key with a trailing "/" and empty contents.
using Files = std::map<std::string, std::string>;

/// What one run of the command gave.
struct Result {
  int status = -1;   ///< exit status; 128 + the signal number when killed
  std::string out;   ///< standard output
  std::string err;   ///< standard error
};

/// Extras for one run.
struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  ///< added or replaced variables
  long long fsizelimit = -1;  ///< RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1 for none
  /// Standard output a pipe whose reader has gone before the command
  /// starts (`quornel -n | head -1` once head has ended): every write to
  /// it fails. `out` is then empty.
  bool deadstdout = false;
  /// Standard output closed when the command starts (`quornel --help >&-`).
  /// `out` is then empty.
  bool closedstdout = false;
  /// Words put before the command, such as setpriv's to run it as
  /// another user.
  std::vector<std::string> as = {};
};

/// True when QUORNEL_PLATFORM says the command is a Windows program.
bool windows();

/// The command that runs the helper program `name` (say "quornel_holder")
/// of the Windows build's tests: the words of QUORNEL_COMMAND with its
/// last, the path of quornel.exe, replaced by tests/windows/`name`.exe in
/// the same build directory. Empty when there is no such file.
std::vector<std::string> windowshelper(const std::string& name);

/// The words of QUORNEL_COMMAND (or the quornel of this build), relative
/// paths made absolute: the command as a shell line would start it.
const std::vector<std::string>& commandwords();

/// The last word of QUORNEL_COMMAND, the program itself (under Wine, the
/// path of quornel.exe), made absolute; for a helper that starts it.
std::string program();

/// An argument that holds non-ASCII text, given both as Shift-JIS bytes and
/// as the same text in UTF-8. A POSIX command gets the Shift-JIS bytes as
/// they are; a Windows program under Wine gets the UTF-8 form, which Wine
/// (with LANG=ja_JP.UTF-8) hands to the program's C runtime as Shift-JIS.
std::string localtext(std::string_view sjis, std::string_view utf8);

/// `bytes` from the encoding `from` into `to` through iconv, or nullopt
/// where iconv cannot (no such encoding here, or a character without a
/// form there).
std::optional<std::string> recode(const std::string& bytes, const char* from, const char* to);

/// True when the locale `name` is installed on this machine.
bool haslocale(const char* name);

/// The bytes the command writes first on every run: nine blanks, three white
/// stars (0x81 0x99), two blanks, the title, two blanks, three stars and one
/// blank, with no line end.
std::string banner();

/// The bytes of tests/fixtures/`name`.
std::string fixture(const std::string& name);

/// A temporary directory for one test, removed with everything in it when
/// the object goes. The command runs in it; its standard output and error
/// are taken outside it, so the directory holds only what the command made.
class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  /// Creates or replaces the file `name` with `bytes`.
  void write(const std::string& name, std::string_view bytes) const;
  /// Creates the directory `name`.
  void mkdir(const std::string& name) const;
  /// Runs the command with `args` in this directory, standard input from
  /// /dev/null and standard output through a pipe.
  Result run(const std::vector<std::string>& args, const RunOptions& opts = {}) const;
  /// Like run(), with standard output a pseudo-terminal in raw mode (no
  /// line-end translation), so the command sees a terminal and `out` holds
  /// exactly the bytes it wrote there.
  Result runterminal(const std::vector<std::string>& args, const RunOptions& opts = {}) const;
  /// Everything in the directory now.
  Files files() const;
  const std::string& path() const { return work_; }

 private:
  Result start(const std::vector<std::string>& args, const RunOptions& opts, bool terminal) const;
  quornel::testing::TempDir root_{"quornel-e2e"};
  std::string work_;
};

/// `s` with every byte outside printable ASCII written as \xHH (and \r, \n,
/// \t, \\ as such), so differences in invisible bytes show.
using quornel::testing::escaped;

/// Success when `got` equals `want` byte for byte; otherwise both escaped,
/// around the first difference.
testing::AssertionResult samebytes(std::string_view want, std::string_view got);

/// Success when both trees hold the same entries with the same bytes.
testing::AssertionResult samefiles(const Files& want, const Files& got);

/// Checks a finished run: exit status, standard output, and (on POSIX)
/// nothing on standard error.
void expectrun(const Result& r, int status, std::string_view out);

/// Sets or clears the file system's immutable flag of `path` (Linux, as
/// root, on a file system that has the flag). True when the flag was set
/// (or, with `on` false, cleared) by this call.
bool setimmutable(const std::string& path, bool on);

}  // namespace e2e
