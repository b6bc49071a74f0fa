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
#include <exception>
#include <filesystem>
#include <memory>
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

// Our environment with `extra` added or replacing entries. The tests
// compare quornel's English words whatever the language of the machine
// they run on (Wine runs with LANG=ja_JP.UTF-8): QUORNEL_LANG=en, unless a
// test gives its own (an empty one leaves the choice to the locale).
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<std::string> all = {"QUORNEL_LANG=en"};
  all.insert(all.end(), extra.begin(), extra.end());
  for (const std::string& x : all) {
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

// Every signal at its default and none blocked, as a shell starts a
// command: an ignored signal and the mask would otherwise pass from the
// test runner through exec to the program. (A few signals are the C
// library's own and refuse; they matter to nobody here.)
void defaultsignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool limit(int resource, long long bytes) {
  if (bytes < 0) return true;
  rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(resource, &lim) == 0;
}

[[noreturn]] void startchild(const Fds& fds, const Launch& what, char** argv, char** envp) {
  if (!onto(fds.in, 0) || !onto(fds.out, 1) || !onto(fds.err, 2) || !onto(fds.report, 3) ||
      ::chdir(what.dir.c_str()) != 0) {
    _exit(126);
  }
  if (what.closedstdout) ::close(1);
  defaultsignals();
  if (what.fsizelimit >= 0 && !what.keepsigxfsz) {
    // Writes past the limit then fail with EFBIG instead of killing the
    // program; an ignored signal stays ignored across exec.
    ::signal(SIGXFSZ, SIG_IGN);
  }
  if (!limit(RLIMIT_AS, what.aslimit) || !limit(RLIMIT_FSIZE, what.fsizelimit)) _exit(126);
  if (what.alarmseconds > 0) ::alarm(what.alarmseconds);  // survives exec
  ::execvpe(argv[0], argv, envp);
  static const char msg[] = "startprocess: cannot exec the program\n";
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

// One started program and the two threads that watch it: the waiter notes
// the moment it ends, without reaping it, so that a kill can never reach
// another process of the same id; the reader takes its output meanwhile
// and sends SIGKILL when `killafter` has passed.
struct Running::State {
  using Clock = std::chrono::steady_clock;

  pid_t pid = -1;
  bool reaped = false;
  Clock::time_point start, end;
  std::optional<Clock::time_point> killat;
  Pipe out, err, report, ended;
  Outcome outcome;
  std::exception_ptr failure;  // the reader's, handed on by wait()
  std::thread waiter, reader;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);  // not reaped yet: still this program
      if (reader.joinable()) reader.join();
      if (waiter.joinable()) waiter.join();
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    closeall();
  }

  void closeall() {
    for (Pipe* p : {&out, &err, &report, &ended}) {
      closefd(p->read);
      closefd(p->write);
    }
  }

  void watch() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    end = Clock::now();
    (void)!::write(ended.write, "", 1);
  }

  void read() {
    try {
      Capture capture({{out.read, &outcome.out}, {err.read, &outcome.err},
                       {report.read, &outcome.report}});
      bool killed = !killat;
      for (;;) {
        std::optional<std::chrono::nanoseconds> timeout;
        if (!killed) {
          timeout = *killat - Clock::now();
          if (timeout->count() <= 0) {
            ::kill(pid, SIGKILL);  // not reaped yet: still this program
            killed = true;
            continue;
          }
        }
        if (capture.step(ended.read, timeout)) break;
      }
      capture.rest();
    } catch (...) {
      failure = std::current_exception();
      ::kill(pid, SIGKILL);  // nobody reads its output any more
    }
  }
};

Running::Running(std::unique_ptr<State> state) : state_(std::move(state)) {}
Running::Running(Running&&) noexcept = default;
Running::~Running() = default;

void Running::signal(int sig) const {
  if (state_ && !state_->reaped) ::kill(state_->pid, sig);  // not reaped yet: still this program
}

Outcome Running::wait() {
  if (!state_ || state_->reaped) throw std::logic_error("Running::wait: waited for already");
  State& s = *state_;
  s.reader.join();
  s.waiter.join();
  int status = 0, rc;
  while ((rc = ::waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  s.reaped = true;  // whatever waitpid said, the id is no longer ours to signal
  if (rc < 0) fail("waitpid");
  s.closeall();
  if (s.failure) std::rethrow_exception(s.failure);
  Outcome r = std::move(s.outcome);
  r.elapsed = s.end - s.start;
  if (WIFEXITED(status)) r.exitcode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

Running startprocess(const Launch& what) {
  if (what.argv.empty()) throw std::invalid_argument("startprocess: no program");
  if (what.terminal && what.deadstdout) {
    throw std::invalid_argument("startprocess: a terminal or a dead standard output, not both");
  }
  std::vector<std::string> argv = what.argv;
  std::vector<std::string> env = environment(what.env);
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  auto s = std::make_unique<Running::State>();  // closes what is made so far, should a step fail
  s->out = what.terminal ? maketerminal() : makepipe(true);
  if (what.deadstdout) closefd(s->out.read);  // the reader is gone before the program starts
  s->err = makepipe(what.takeerr);
  s->report = makepipe(what.takereport);
  s->ended = makepipe(true);
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull < 0) fail("open /dev/null");

  std::fflush(nullptr);
  s->start = Running::State::Clock::now();
  if (what.killafter) s->killat = s->start + *what.killafter;
  pid_t pid = ::fork();
  if (pid == 0) {
    startchild({devnull, s->out.write, s->err.write, s->report.write}, what, argp.data(),
               envp.data());
  }
  const int forkerror = errno;
  for (int* fd : {&devnull, &s->out.write, &s->err.write, &s->report.write}) closefd(*fd);
  if (pid < 0) {
    errno = forkerror;
    fail("fork");
  }
  s->pid = pid;
  Running::State* state = s.get();
  s->waiter = std::thread([state] { state->watch(); });
  s->reader = std::thread([state] { state->read(); });
  return Running(std::move(s));
}

Outcome runprocess(const Launch& what) { return startprocess(what).wait(); }

}  // namespace quornel::testing
