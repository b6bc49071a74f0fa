#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace quornel::testing {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string tmpdir() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// A pipe whose ends are closed on exec unless duplicated onto one of the
// child's descriptors; {-1, -1} when not wanted.
struct Pipe {
  int read = -1, write = -1;
};

Pipe makepipe(bool wanted) {
  Pipe p;
  if (!wanted) return p;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  p.read = fds[0];
  p.write = fds[1];
  return p;
}

// The master and slave side of a pseudo-terminal in raw mode, both closed
// on exec unless duplicated: the slave becomes the program's output.
Pipe maketerminal() {
  termios raw{};
  ::cfmakeraw(&raw);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) fail("openpty");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  return {master, slave};
}

void closefd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Our environment with `extra` added or replacing entries.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& x : extra) {
    std::string key = x.substr(0, x.find('='));
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) {
      return e.size() > key.size() && e.compare(0, key.size(), key) == 0 && e[key.size()] == '=';
    });
    if (same == env.end()) {
      env.push_back(x);
    } else if (key == "ASAN_OPTIONS") {
      same->append(1, ':').append(x, key.size() + 1);
    } else {
      *same = x;
    }
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The child's descriptors as handed over; -1 leaves ours in place.
struct Fds {
  int in, out, err, report;
};

// The pipes of one run, read on our side while the program runs, so that
// no amount of output blocks it. Once the program has ended, what stands
// in a pipe is taken and the rest is not waited for: a grandchild that
// keeps a write end open (Wine's server, say) holds nothing up.
class Capture {
 public:
  explicit Capture(std::vector<std::pair<int, std::string*>> pipes) : pipes_(std::move(pipes)) {}

  // Waits up to `timeout` (none: without end) for output or for `stop` to
  // become readable, and reads what is there. True once `stop` is.
  bool step(int stop, std::optional<std::chrono::nanoseconds> timeout) {
    std::vector<pollfd> fds;
    for (const auto& [fd, sink] : pipes_) fds.push_back({fd, POLLIN, 0});
    fds.push_back({stop, POLLIN, 0});
    timespec ts{};
    if (timeout) {
      ts.tv_sec = static_cast<time_t>(timeout->count() / 1000000000);
      ts.tv_nsec = static_cast<long>(timeout->count() % 1000000000);
    }
    int ready = ::ppoll(fds.data(), fds.size(), timeout ? &ts : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) fail("poll");
    for (std::size_t i = 0; ready > 0 && i < pipes_.size(); ++i) {
      if (fds[i].revents != 0 && !take(pipes_[i].first, *pipes_[i].second)) {
        pipes_[i].first = -1;  // at its end; poll skips negative descriptors
      }
    }
    return ready > 0 && fds.back().revents != 0;
  }

  // Reads what the pipes hold now, without waiting for more.
  void rest() {
    for (auto& [fd, sink] : pipes_) {
      while (fd >= 0 && readable(fd) && take(fd, *sink)) {
      }
    }
  }

 private:
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // One read into `sink`; false at the end of the pipe.
  static bool take(int fd, std::string& sink) {
    char buf[1 << 16];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    sink.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::vector<std::pair<int, std::string*>> pipes_;
};

// In the child between fork and exec: only async-signal-safe calls.
bool onto(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;  // dup2 would keep close-on-exec
  return ::dup2(fd, target) == target;
}

[[noreturn]] void startchild(const Fds& fds, const Launch& what, char** argv, char** envp) {
  if (!onto(fds.in, 0) || !onto(fds.out, 1) || !onto(fds.err, 2) || !onto(fds.report, 3) ||
      ::chdir(what.dir.c_str()) != 0) {
    _exit(126);
  }
  if (what.fsizelimit >= 0) {
    // Writes past the limit then fail with EFBIG instead of killing the
    // program; an ignored signal stays ignored across exec.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(what.fsizelimit), static_cast<rlim_t>(what.fsizelimit)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
  }
  if (what.alarmseconds > 0) ::alarm(what.alarmseconds);  // survives exec
  ::execvpe(argv[0], argv, envp);
  static const char msg[] = "runprocess: cannot exec the program\n";
  (void)!::write(2, msg, sizeof msg - 1);
  _exit(127);
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl = tmpdir() + "/" + std::string(prefix) + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) fail("mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::optional<std::string> readfile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    data.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

void writefile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + path);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) fail("close " + path);
}

std::vector<std::string> listdir(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome runprocess(const Launch& what) {
  if (what.argv.empty()) throw std::invalid_argument("runprocess: no program");
  std::vector<std::string> argv = what.argv;
  std::vector<std::string> env = environment(what.env);
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  Pipe out = what.terminal ? maketerminal() : makepipe(true), err = makepipe(what.takeerr), report = makepipe(what.takereport);
  Pipe ended = makepipe(true);
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull < 0) fail("open /dev/null");

  std::fflush(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    startchild({devnull, out.write, err.write, report.write}, what, argp.data(), envp.data());
  }
  for (int* fd : {&devnull, &out.write, &err.write, &report.write}) closefd(*fd);

  // A thread notes the moment the program ends, without reaping it, so
  // that a kill below can never reach another process of the same id.
  std::chrono::steady_clock::time_point end;
  std::thread waiter([&] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    end = std::chrono::steady_clock::now();
    (void)!::write(ended.write, "", 1);
  });

  Outcome r;
  Capture capture({{out.read, &r.out}, {err.read, &r.err}, {report.read, &r.report}});
  bool killed = !what.killafter;
  for (;;) {
    std::optional<std::chrono::nanoseconds> timeout;
    if (!killed) {
      timeout = start + *what.killafter - std::chrono::steady_clock::now();
      if (timeout->count() <= 0) {
        ::kill(pid, SIGKILL);  // not reaped yet: still this program
        killed = true;
        continue;
      }
    }
    if (capture.step(ended.read, timeout)) break;
  }
  waiter.join();
  capture.rest();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  r.elapsed = end - start;
  if (WIFEXITED(status)) r.exitcode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  for (int* fd : {&out.read, &err.read, &report.read, &ended.read, &ended.write}) closefd(*fd);
  return r;
}

}  // namespace quornel::testing
