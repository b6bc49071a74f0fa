// runtimed: runs a command several times and prints, per run, its wall
// time in seconds, its peak resident memory in KiB (from wait4's rusage)
// and its exit status, one line per run:  "0.123456 1234 0".
//
//   runtimed [-n REPS] [-f SRC DST] [-i IN] [-o OUT] [-C DIR] -- CMD ARGS...
//
// -f copies SRC to DST before each run, untimed (quornel rewrites its input
// in place, so every run needs a fresh copy). -i and -o redirect standard
// input and output (OUT is removed before each run, so every command creates
// its output afresh); standard output otherwise goes to /dev/null. -C runs
// the command in DIR. Only the fork, exec, run and wait are timed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void die(const char* what, const char* arg) {
  std::fprintf(stderr, "runtimed: %s %s: %s\n", what, arg ? arg : "", std::strerror(errno));
  std::exit(2);
}

void copyfile(const char* from, const char* to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) die("cannot open", from);
  int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) die("cannot create", to);
  static std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("cannot read", from);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) die("cannot write", to);
      done += w;
    }
  }
  ::close(in);
  if (::close(out) != 0) die("cannot close", to);
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  long reps = 1;
  const char *src = nullptr, *dst = nullptr, *in = nullptr, *out = nullptr, *dir = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) reps = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "-f") == 0 && i + 2 < argc) src = argv[++i], dst = argv[++i];
    else if (std::strcmp(argv[i], "-i") == 0 && i + 1 < argc) in = argv[++i];
    else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    else if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc) dir = argv[++i];
    else {
      std::fputs("usage: runtimed [-n REPS] [-f SRC DST] [-i IN] [-o OUT] [-C DIR] -- CMD...\n",
                 stderr);
      return 2;
    }
  }
  if (i >= argc || reps < 1) {
    std::fputs("runtimed: no command\n", stderr);
    return 2;
  }
  char** cmd = argv + i;
  for (long r = 0; r < reps; ++r) {
    if (src) copyfile(src, dst);
    if (out) ::unlink(out);
    double start = now();
    pid_t pid = ::fork();
    if (pid < 0) die("cannot fork", nullptr);
    if (pid == 0) {
      if (dir && ::chdir(dir) != 0) _exit(126);
      int fd0 = in ? ::open(in, O_RDONLY) : -1;
      int fd1 = out ? ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                    : ::open("/dev/null", O_WRONLY);
      if ((in && fd0 < 0) || fd1 < 0) _exit(126);
      if (in) ::dup2(fd0, 0);
      ::dup2(fd1, 1);
      ::execvp(cmd[0], cmd);
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0) {
      if (errno != EINTR) die("cannot wait", nullptr);
    }
    double secs = now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", secs, ru.ru_maxrss, code);
    std::fflush(stdout);
  }
  return 0;
}
