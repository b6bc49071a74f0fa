// Interrupts on POSIX. The handler does only what is safe in a signal
// handler: it unlinks the work file's name and raises the signal again with
// its default action, which ends the process as the signal would have (the
// signal is blocked while its handler runs, so it arrives the moment the
// handler returns). Around the rename these signals are blocked, so the
// handler never runs between the rename and the note that it happened; by
// then the run has only this thread left.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "driver/interrupt.h"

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

}  // namespace

void prepareprocess() {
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
