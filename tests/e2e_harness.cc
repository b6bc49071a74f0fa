/*
 * Runs the command under test in a directory of its own and compares what it wrote with what a
 * test expects. The command's words are settled once, and both kinds of run go through
 * Workdir::start(), which fills a Launch, hands it to runprocess() and turns the outcome into a
 * Result. Workdir::files() reads the directory back as a map of names to bytes, which samefiles()
 * compares by way of samebytes(). Broken set-up, such as an empty command or a fixture that isn't
 * there, throws instead of counting as a mismatch.
 */
#include "e2e_harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A run that takes longer than this is a hang; the child gets SIGALRM.
constexpr unsigned kRunSeconds = 120;

// A variable set to the empty string counts as unset.
std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The command's words. Relative paths are made absolute here, because the
// command runs in its own directory.
const std::vector<std::string>& command() {
  // Built on the first call and kept, so a later change to QUORNEL_COMMAND or to the current
  // directory has no effect.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::istringstream in(setting("QUORNEL_COMMAND", QUORNEL_BINARY));
    for (std::string word; in >> word;) {
      // With /src as the current directory, "wine build/q.exe" becomes "wine" and
      // "/src/build/q.exe"; a word without a slash stays as it is. Words split at white space, so
      // a path can't contain any.
      if (word.find('/') != std::string::npos && word[0] != '/') {
        word = (fs::current_path() / word).string();
      }
      w.push_back(word);
    }
    if (w.empty()) throw std::runtime_error("QUORNEL_COMMAND holds no command");
    return w;
  }();
  return words;
}

std::string readall(const std::string& path) {
  std::optional<std::string> bytes = quornel::testing::readfile(path);
  if (!bytes) throw std::runtime_error("cannot read " + path);
  return *bytes;
}

}  // namespace

std::vector<std::string> windowshelper(const std::string& name) {
  std::vector<std::string> words = command();
  // Only the last word is swapped, so a launcher before it also starts the helper: "wine /b/q.exe"
  // becomes "wine /b/tests/windows/NAME.exe". An empty result means the helper isn't there.
  const fs::path exe = fs::path(words.back()).parent_path() / "tests" / "windows" / (name + ".exe");
  if (!fs::exists(exe)) return {};
  words.back() = exe.string();
  return words;
}

const std::vector<std::string>& commandwords() { return command(); }

std::string program() { return command().back(); }

bool windows() { return setting("QUORNEL_PLATFORM", "posix") == "windows"; }

std::optional<std::string> recode(const std::string& bytes, const char* from, const char* to) {
  // iconv_open() takes the target encoding first, the reverse of this function's parameters.
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Output can outgrow input: a one-byte half-width kana in CP932 takes three bytes in UTF-8. If
  // the room still ran out, iconv() would fail and the result would be nullopt.
  std::string out(bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* at = out.data();
  std::size_t left = bytes.size(), room = out.size();
  const std::size_t r = ::iconv(cd, &in, &left, &at, &room);
  ::iconv_close(cd);
  if (r != 0) return std::nullopt;  // failed, or an approximation
  out.resize(out.size() - room);
  return out;
}

bool haslocale(const char* name) {
  // Building a locale object tests for the locale without changing the one the process uses.
  locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (l != nullptr) ::freelocale(l);
  return l != nullptr;
}

std::string localtext(std::string_view sjis, std::string_view utf8) {
  return std::string(windows() ? utf8 : sjis);
}

std::string banner() {
  return "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";
}

std::string fixture(const std::string& name) {
  std::string path = std::string(QUORNEL_FIXTURES) + "/" + name;
  if (!fs::is_regular_file(path)) throw std::runtime_error("no fixture " + path);
  return readall(path);
}

// work_ is made from root_, so the class must declare root_ first. create_directory() makes one
// level only, so root_ has to exist by then.
Workdir::Workdir() : work_(root_ / "work") { fs::create_directory(work_); }

Workdir::~Workdir() = default;

void Workdir::write(const std::string& name, std::string_view bytes) const {
  quornel::testing::writefile(work_ + "/" + name, bytes);
}

void Workdir::mkdir(const std::string& name) const { fs::create_directory(work_ + "/" + name); }

Result Workdir::run(const std::vector<std::string>& args, const RunOptions& opts) const {
  return start(args, opts, false);
}

Result Workdir::runterminal(const std::vector<std::string>& args, const RunOptions& opts) const {
  return start(args, opts, true);
}

Result Workdir::start(const std::vector<std::string>& args, const RunOptions& opts,
                      bool terminal) const {
  quornel::testing::Launch what;
  // Words in opts.as go before the command, so they can wrap it; the arguments come last.
  what.argv = opts.as;
  what.argv.insert(what.argv.end(), command().begin(), command().end());
  what.argv.insert(what.argv.end(), args.begin(), args.end());
  what.dir = work_;
  for (const auto& [k, v] : opts.env) what.env.push_back(k + "=" + v);
  what.fsizelimit = opts.fsizelimit;
  what.deadstdout = opts.deadstdout;
  what.closedstdout = opts.closedstdout;
  what.alarmseconds = kRunSeconds;
  what.takeerr = true;
  what.terminal = terminal;
  quornel::testing::Outcome ran = quornel::testing::runprocess(what);
  Result r;
  // A death by signal is reported as a shell does it: a run stopped by SIGALRM, 14 on Linux, gives
  // 142.
  r.status = ran.signal ? 128 + ran.signal : ran.exitcode;
  r.out = std::move(ran.out);
  r.err = std::move(ran.err);
  return r;
}

Files Workdir::files() const {
  Files all;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(work_)) {
    // Lexically: fs::relative() would follow a link to where it points.
    std::string rel = e.path().lexically_relative(work_).generic_string();
    // Links are tested first because is_directory() follows them: a link to a directory would pass
    // for one, and a dangling link would make readall() throw. The suffixes "@" and "/" keep the
    // kinds apart, so a file replaced by a directory shows as a difference.
    if (e.is_symlink()) {
      all[rel + "@"] = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      all[rel + "/"] = "";
    } else {
      all[rel] = readall(e.path().string());
    }
  }
  return all;
}

testing::AssertionResult samebytes(std::string_view want, std::string_view got) {
  if (want == got) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // Short outputs are shown whole; long ones around the first difference.
  constexpr std::size_t kWhole = 4096, kAround = 160;
  std::size_t from = 0, len = std::string_view::npos;
  if (want.size() > kWhole || got.size() > kWhole) {
    // With a difference at offset 5000, both sides are shown from 4840 for 320 bytes, half of them
    // before the difference.
    from = at > kAround ? at - kAround : 0;
    len = 2 * kAround;
  }
  auto piece = [&](std::string_view s) {
    // The start is never past the first difference, so this text appears only for an empty side.
    return from >= s.size() ? std::string("(ends before)") : escaped(s.substr(from, len));
  };
  return testing::AssertionFailure()
         << "bytes differ at offset " << at << " (want " << want.size() << " bytes, got "
         << got.size() << ")" << (from ? ", shown from offset " + std::to_string(from) : "")
         << "\n--- want:\n"
         << piece(want) << "\n--- got:\n"
         << piece(got) << "\n---";
}

testing::AssertionResult samefiles(const Files& want, const Files& got) {
  std::string problems;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      problems += "missing: " + name + "\n";
    } else if (testing::AssertionResult same = samebytes(bytes, it->second); !same) {
      problems += name + ": " + same.message() + "\n";
    }
  }
  // The first pass can't see names that only the run made; this one adds them, so one failure
  // lists every difference.
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) problems += "unexpected: " + name + "\n" + escaped(bytes) + "\n";
  }
  if (problems.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << problems;
}

void expectrun(const Result& r, int status, std::string_view out) {
  EXPECT_EQ(r.status, status) << "exit status" << (r.status == 127 ? " (command not started)" : "")
                              << "; standard output was:\n"
                              << escaped(r.out);
  EXPECT_TRUE(samebytes(out, r.out)) << "standard output";
  // Wine writes its own notes to standard error; a POSIX build writes none.
  if (!windows()) {
    EXPECT_EQ(r.err, "") << "standard error";
  }
}

bool setimmutable(const std::string& path, bool on) {
#ifdef FS_IOC_SETFLAGS
  // Reading is enough for the flag calls, and an immutable file can't be opened for writing, so
  // this also works when clearing the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = false;
  // FS_IOC_SETFLAGS replaces the whole set, so the present flags are read first and one bit
  // changed. Setting it needs privilege, and false tells the caller it didn't happen. A file left
  // immutable can't be deleted, so it must be cleared before its directory is removed.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
#else
  (void)path;
  (void)on;
  return false;
#endif
}

}  // namespace e2e
