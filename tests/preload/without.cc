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
//   QUORNEL_WITHOUT=lease     fcntl(F_SETLEASE) fails with EINVAL (NFS, FUSE:
//                             a file system that gives no lease)
//   QUORNEL_WITHOUT=acl       fremovexattr fails with EOPNOTSUPP (a file
//                             system without ACLs, where none can be
//                             removed either)
//   QUORNEL_WITHOUT=reopen    an open of "." as a directory fails with
//                             EMFILE after the first (no descriptor left)
//   QUORNEL_WITHOUT_LOG=PATH  the steps that make a replacement durable
//                             are appended there, a line each, in the
//                             order they were made: "filesync N" for an
//                             fsync of a regular file (N its size then),
//                             "rename NAME" for a rename onto NAME (a swap
//                             of two names included), "dirsync" for an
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
#include <string>

namespace {

bool without(const char* what) {
  const char* setting = std::getenv("QUORNEL_WITHOUT");
  return setting != nullptr && std::strstr(setting, what) != nullptr;
}

int directoryopens = 0;

// One line of QUORNEL_WITHOUT_LOG, if it is set.
void logstep(const char* step) {
  const char* log = std::getenv("QUORNEL_WITHOUT_LOG");
  if (log == nullptr) return;
  int l = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (l < 0) return;
  const std::string line = std::string(step) + "\n";
  (void)!::write(l, line.data(), line.size());
  ::close(l);
}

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
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    logstep("dirsync");
  } else if (S_ISREG(st.st_mode)) {
    const std::string line = "filesync " + std::to_string(st.st_size);
    logstep(line.c_str());
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  const long arg = va_arg(args, long);  // every command quornel uses takes one argument or none
  va_end(args);
  if (cmd == F_SETLEASE && without("lease")) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fcntl, fd, cmd, arg));
}

int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags) {
  int r = static_cast<int>(::syscall(SYS_renameat2, olddir, oldpath, newdir, newpath, flags));
#ifdef SYS_renameat
  if (r != 0 && errno == ENOSYS && flags == 0) {  // a kernel from before renameat2
    r = static_cast<int>(::syscall(SYS_renameat, olddir, oldpath, newdir, newpath));
  }
#endif
  if (r == 0) logstep((std::string("rename ") + newpath).c_str());
  return r;
}

int renameat(int olddir, const char* oldpath, int newdir, const char* newpath) {
  return renameat2(olddir, oldpath, newdir, newpath, 0);
}

int rename(const char* oldpath, const char* newpath) {
  return renameat2(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0);
}

int flock(int fd, int op) {
  if (without("flock")) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, op));
}

}  // extern "C"
