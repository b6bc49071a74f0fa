#include "e2e_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A run that takes longer than this is a hang; the child gets SIGALRM.
constexpr unsigned kRunSeconds = 120;

std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The command's words. Relative paths are made absolute here, because the
// command runs in its own directory.
const std::vector<std::string>& command() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::istringstream in(setting("QUORNEL_COMMAND", QUORNEL_BINARY));
    for (std::string word; in >> word;) {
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
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The environment of the child: ours, with `extra` added or replaced.
std::vector<std::string> childenv(const RunOptions& opts) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    bool replaced = false;
    for (const auto& [k, v] : opts.env) {
      replaced = replaced || (kv.size() > k.size() && kv.substr(0, k.size()) == k &&
                              kv[k.size()] == '=');
    }
    if (!replaced) env.emplace_back(kv);
  }
  for (const auto& [k, v] : opts.env) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void startchild(int out, const char* errpath, const char* dir, long long fsize,
                             char** argv, char** envp) {
  int in = ::open("/dev/null", O_RDONLY);
  int err = ::open(errpath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
      ::chdir(dir) != 0) {
    _exit(126);
  }
  if (fsize >= 0) {
    // Writes past the limit then fail with EFBIG instead of killing the
    // command; an ignored signal stays ignored across exec.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
  }
  ::alarm(kRunSeconds);  // survives exec
  ::execvpe(argv[0], argv, envp);
  _exit(127);
}

// Reads the child's standard output until it exits. A grandchild that keeps
// the pipe open (Wine's server, say) does not hold the run up.
std::string collect(int fd, pid_t pid, int& status) {
  std::string out;
  char buf[65536];
  bool exited = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, exited ? 0 : 100);
    if (ready > 0) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || errno != EINTR) break;
      continue;
    }
    if (exited) break;  // nothing more buffered after the exit
    if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace

bool windows() { return setting("QUORNEL_PLATFORM", "posix") == "windows"; }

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

Workdir::Workdir() {
  std::string tmpl = setting("TMPDIR", "/tmp") + "/quornel-e2e-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
  root_ = tmpl;
  work_ = root_ + "/work";
  fs::create_directory(work_);
}

Workdir::~Workdir() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Workdir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream f(work_ + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) throw std::runtime_error("cannot write " + name);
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
  std::vector<std::string> argv = command();
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = childenv(opts);
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  std::string errpath = root_ + "/stderr";

  // pipefd[0] is read here, pipefd[1] becomes the child's standard output:
  // a pipe, or the master and slave side of a pseudo-terminal.
  int pipefd[2];
  if (terminal) {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&pipefd[0], &pipefd[1], nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(pipefd[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipefd[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    startchild(pipefd[1], errpath.c_str(), work_.c_str(), opts.fsizelimit, argp.data(),
               envp.data());
  }
  ::close(pipefd[1]);
  Result r;
  int status = 0;
  r.out = collect(pipefd[0], pid, status);
  ::close(pipefd[0]);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = readall(errpath);
  return r;
}

Files Workdir::files() const {
  Files all;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(work_)) {
    std::string rel = fs::relative(e.path(), work_).generic_string();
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

std::string escaped(std::string_view s) {
  std::string out;
  char hex[8];
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n\n";  // a real break too, so long outputs read line by line
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

testing::AssertionResult samebytes(std::string_view want, std::string_view got) {
  if (want == got) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // Short outputs are shown whole; long ones around the first difference.
  constexpr std::size_t kWhole = 4096, kAround = 160;
  std::size_t from = 0, len = std::string_view::npos;
  if (want.size() > kWhole || got.size() > kWhole) {
    from = at > kAround ? at - kAround : 0;
    len = 2 * kAround;
  }
  auto piece = [&](std::string_view s) {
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

}  // namespace e2e
