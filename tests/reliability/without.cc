// Loaded with LD_PRELOAD into quornel: the system as a file system without
// some of what Linux offers, so that the paths taken where it is missing
// are tried on every machine.
//
//   QUORNEL_WITHOUT=flock     flock fails with ENOLCK (a network or FUSE
//                             mount without locks)
//   QUORNEL_WITHOUT=tmpfile   open with O_TMPFILE fails with EOPNOTSUPP
//                             (a file system without nameless files)
//   QUORNEL_WITHOUT=xattr     fsetxattr fails with EOPNOTSUPP (a file
//                             system that takes no ACL nor attribute)
//   QUORNEL_WITHOUT=acl       fremovexattr fails with EOPNOTSUPP (a file
//                             system without ACLs, where none can be
//                             removed either)
//   QUORNEL_WITHOUT=reopen    an open of "." as a directory fails with
//                             EMFILE after the first (no descriptor left)
//   QUORNEL_WITHOUT_LOG=PATH  a line "dirsync" is appended there for each
//                             fsync of a directory
//
// Several may be given, separated by commas. The real calls go straight to
// the system, whoever else wraps them.
#include <fcntl.h>
#include <sys/stat.h>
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

int directoryopens = 0;

int openat_(int dir, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if ((flags & O_TMPFILE) == O_TMPFILE && without("tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY) != 0 &&
      std::strcmp(path, ".") == 0 && ++directoryopens > 1 && without("reopen")) {
    errno = EMFILE;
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

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (without("xattr")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

int fremovexattr(int fd, const char* name) {
  if (without("acl")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fremovexattr, fd, name));
}

int fsync(int fd) {
  struct stat st;
  const char* log = std::getenv("QUORNEL_WITHOUT_LOG");
  if (log != nullptr && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    int l = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (l >= 0) {
      (void)!::write(l, "dirsync\n", 8);
      ::close(l);
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int flock(int fd, int op) {
  if (without("flock")) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, op));
}

}  // extern "C"
