// peak: runs a program and reports how it ended and its peak memory.
//
//   peak PROGRAM ARGS...
//
// The program inherits the directory, environment and descriptors. When it
// has ended, one line "EXIT SIGNAL MAXRSS_KIB" goes to descriptor 3, and
// peak exits 0. The tests start quornel through this small program because
// a forked child's peak memory starts at what its parent held at the fork;
// started from here, the peak is quornel's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::close(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) return 2;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  char line[64];
  int n = std::snprintf(line, sizeof line, "%d %d %ld\n", code, sig, ru.ru_maxrss);
  return ::write(3, line, static_cast<std::size_t>(n)) == n ? 0 : 2;
}
