// Loaded with LD_PRELOAD into quornel: a read of "jwc_temp.txt" fails with
// EIO part way through the file, as on a damaged disk.
//
//   QUORNEL_FAILREAD=PASS:OFFSET   fail the reads of the PASS-th opening of
//                                  the file (1 or 2) from byte OFFSET on
//   QUORNEL_FAILREAD_LOG=PATH      a line is appended there for each failure
//
// A pass is counted each time a read starts at offset 0. A read across
// OFFSET ends there, so the failing read starts at OFFSET exactly, however
// large the reads are. The real read goes
// straight to the system call, whoever else wraps read().
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange.h"

namespace {

int pass = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  const char* setting = std::getenv("QUORNEL_FAILREAD");
  if (setting && isexchange(fd)) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at == 0) ++pass;
    int failpass = std::atoi(setting);
    const char* colon = std::strchr(setting, ':');
    long long offset = colon ? std::atoll(colon + 1) : 0;
    if (pass == failpass && at >= offset) {
      if (const char* log = std::getenv("QUORNEL_FAILREAD_LOG")) {
        int l = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (l >= 0) {
          char line[64];
          int len = std::snprintf(line, sizeof line, "pass %d at %lld\n", pass,
                                  static_cast<long long>(at));
          (void)!write(l, line, static_cast<size_t>(len));
          close(l);
        }
      }
      errno = EIO;
      return -1;
    }
    // A read across the bad spot gives the bytes before it, whatever
    // size the reader asks for, so that the failing read starts there.
    if (pass == failpass && at + static_cast<off_t>(n) > offset) n = offset - at;
  }
  return syscall(SYS_read, fd, buf, n);
}
