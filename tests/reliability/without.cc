// Loaded with LD_PRELOAD into quornel: the system as a file system without
// some of what Linux offers, so that the paths taken where it is missing
// are tried on every machine.
//
//   QUORNEL_WITHOUT=flock     flock fails with ENOLCK (a network or FUSE
//                             mount without locks)
//   QUORNEL_WITHOUT=tmpfile   open with O_TMPFILE fails with EOPNOTSUPP
//                             (a file system without nameless files)
//
// Both may be given, separated by a comma. The real calls go straight to
// the system, whoever else wraps them.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool without(const char* what) {
  const char* setting = std::getenv("QUORNEL_WITHOUT");
  return setting != nullptr && std::strstr(setting, what) != nullptr;
}

int openat_(int dir, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if ((flags & O_TMPFILE) == O_TMPFILE && without("tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = openat_(AT_FDCWD, path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = openat_(AT_FDCWD, path, flags, args);
  va_end(args);
  return fd;
}

int flock(int fd, int op) {
  if (without("flock")) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, op));
}

}  // extern "C"
