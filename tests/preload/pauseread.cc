// Loaded with LD_PRELOAD into quornel: a read of "jwc_temp.txt" stops at a
// chosen point and waits there until the test says go, so that the test
// can write the drawing in place at that very moment of the run (copy a
// file over it, append to it, cut it short) without guessing at times.
//
//   QUORNEL_PAUSEREAD=PASS:OFFSET  pause the PASS-th reading of the file (1
//                                  the header scan, 2 the rewrite) before
//                                  its read at byte OFFSET; OFFSET "end":
//                                  after the read that meets the end
//   QUORNEL_PAUSEREAD_DIR=DIR      DIR holds two FIFOs that the test has
//                                  open for reading and writing: the hook
//                                  writes a byte to DIR/paused, then waits
//                                  for one on DIR/go
//
// A pass is counted each time a read starts at offset 0; a read across
// OFFSET ends there. It pauses once. The real read goes straight to the
// system call, whoever else wraps read().
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange.h"

namespace {

int pass = 0;
bool paused = false;

void waitforgo() {
  paused = true;
  const char* dir = std::getenv("QUORNEL_PAUSEREAD_DIR");
  if (dir == nullptr) return;
  const std::string said = std::string(dir) + "/paused", go = std::string(dir) + "/go";
  int out = static_cast<int>(syscall(SYS_openat, AT_FDCWD, said.c_str(), O_WRONLY | O_CLOEXEC));
  int in = static_cast<int>(syscall(SYS_openat, AT_FDCWD, go.c_str(), O_RDONLY | O_CLOEXEC));
  char byte = 'p';
  if (out >= 0) (void)!syscall(SYS_write, out, &byte, 1);
  if (in >= 0) (void)!syscall(SYS_read, in, &byte, 1);
  if (out >= 0) close(out);
  if (in >= 0) close(in);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  const char* setting = std::getenv("QUORNEL_PAUSEREAD");
  if (setting == nullptr || paused || !isexchange(fd)) {
    return syscall(SYS_read, fd, buf, n);
  }
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at == 0) ++pass;
  const int pausepass = std::atoi(setting);
  const char* colon = std::strchr(setting, ':');
  const bool atend = colon != nullptr && std::strcmp(colon + 1, "end") == 0;
  const long long offset = colon != nullptr && !atend ? std::atoll(colon + 1) : 0;
  if (pass != pausepass) return syscall(SYS_read, fd, buf, n);
  if (atend) {
    const ssize_t got = syscall(SYS_read, fd, buf, n);
    if (got == 0 && n > 0) waitforgo();
    return got;
  }
  if (at >= offset) {
    waitforgo();
  } else if (at + static_cast<off_t>(n) > offset) {
    n = static_cast<size_t>(offset - at);
  }
  return syscall(SYS_read, fd, buf, n);
}
