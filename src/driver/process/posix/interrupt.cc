// Interrupts on POSIX. The handler does only what is safe in a signal
// handler: it unlinks the work file's name and raises the signal again with
// its default action, which ends the process as the signal would have (the
// signal is blocked while its handler runs, so it arrives the moment the
// handler returns). Around the rename these signals are blocked, so the
// handler never runs between the rename and the note that it happened; by
// then the run has only this thread left.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/process/interrupt.h"
#include "driver/words/console.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {

enum : int { kNothing = 0, kStanding = 1, kSettled = 2 };

volatile sig_atomic_t g_state = kNothing;
const char* volatile g_path = nullptr;

// Every signal that ends a process by default and may be caught, but for
// SIGPIPE and SIGXFSZ, which prepareprocess() turns into failed writes.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

sigset_t interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts) sigaddset(&set, sig);
  return set;
}

extern "C" void oninterrupt(int sig) {
  const int saved = errno;
  if (g_state != kSettled) {
    if (g_state == kStanding && g_path != nullptr) ::unlink(g_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  errno = saved;
}

// Standard input, output and error, each on /dev/null where it was
// closed: otherwise the next file opened (the work file, say) would get
// its number, and every warning would be written into the new drawing.
// open() gives the lowest free number, so they are filled in order. With
// no /dev/null to be had, a run with one of them closed cannot be made
// safe, and ends before it touches anything.
void fillstandarddescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) markoutputclosed();
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got == fd) continue;
    if (got >= 0 && ::dup2(got, fd) == fd) {
      ::close(got);
      continue;
    }
    if (fd != 2 && ::fcntl(2, F_GETFD) != -1) {
      const std::string why = std::string("quornel: ") +
                              tr("a standard descriptor is closed and /dev/null cannot be opened "
                                 "in its place; nothing was changed") +
                              "\n";
      (void)!::write(2, why.data(), why.size());
    }
    ::_exit(1);
  }
}

}  // namespace

void prepareprocess() {
  fillstandarddescriptors();  // before anything else is opened
  // A closed pipe on standard output fails that write (EPIPE), and a write
  // past a file size limit fails with EFBIG: both are handled where they
  // happen, neither ends the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = oninterrupt;
  sa.sa_mask = interrupts();  // one handler at a time on a thread
  sa.sa_flags = SA_RESTART;
  for (int sig : kInterrupts) {
    struct sigaction old {};
    // An interrupt the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void guardwork(const char* path, Handle) {  // removed by name: no handle needed
  g_path = path;
  g_state = kStanding;
}

void unguardwork() {
  if (g_state == kStanding) g_state = kNothing;
}

bool settlework(bool (*replace)(void*), void* arg) {
  sigset_t block = interrupts(), old;
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  const bool done = replace(arg);
  g_state = done ? kSettled : kNothing;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);  // one that came meanwhile arrives now
  return done;
}

}  // namespace quornel
