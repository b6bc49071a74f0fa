// The files of the run on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/files.h"
#include "driver/interrupt.h"

namespace quornel {

namespace {

// Not errno values: the exchange file is a FIFO, a device or a socket; the
// work file's name is the drawing's only name (jwc_temp.txt is a symbolic
// link to it), which must not be removed.
constexpr long kNotRegular = -2;
constexpr long kHoldsDrawing = -3;

int fd(long long h) { return static_cast<int>(h); }

void closefd(long long& h) {
  if (h >= 0) ::close(fd(h));
  h = -1;
}

bool samefile(const struct stat& st, const FileFacts& f) {
  return static_cast<std::uint64_t>(st.st_dev) == f.volume &&
         static_cast<std::uint64_t>(st.st_ino) == f.index;
}

std::string words(long error) {
  if (error == kNotRegular) return "not a regular file";
  if (error == kHoldsDrawing) return "holds the drawing itself, which jwc_temp.txt links to";
  return std::strerror(error != 0 ? static_cast<int>(error) : EIO);
}

FileFacts factsof(const struct stat& st) {
  FileFacts f;
  f.volume = static_cast<std::uint64_t>(st.st_dev);
  f.index = static_cast<std::uint64_t>(st.st_ino);
  f.mode = static_cast<unsigned>(st.st_mode & 07777);
  f.user = st.st_uid;
  f.group = st.st_gid;
  return f;
}

// The new directory entry made durable. The rename has already happened,
// so a failure here changes nothing about the outcome.
void syncdirectory() {
  int d = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

struct Rename {
  const char* from;
  const char* to;
  int error = 0;
};

bool renameonce(void* arg) {
  auto* r = static_cast<Rename*>(arg);
  if (std::rename(r->from, r->to) == 0) return true;
  r->error = errno;
  return false;
}

}  // namespace

DirectoryLock::~DirectoryLock() { closefd(handle_); }

// flock on the directory itself: it needs no file of its own, and the
// kernel drops it when the process ends, however it ends. A file system
// without flock (some network and FUSE ones) leaves the run unlocked.
bool DirectoryLock::acquire() {
  closefd(handle_);
  handle_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ < 0) return false;
  for (;;) {
    if (::flock(fd(handle_), LOCK_EX) == 0) return true;
    if (errno != EINTR) break;
  }
  closefd(handle_);
  return false;
}

InputFile::~InputFile() { closefd(handle_); }

// O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; once
// the file is known to be a regular file, reads may block as usual.
bool InputFile::open(const char* path) {
  closefd(handle_);
  handle_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle_ < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd(handle_), &st) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
  } else {
    int flags = ::fcntl(fd(handle_), F_GETFL);
    if (flags >= 0 && ::fcntl(fd(handle_), F_SETFL, flags & ~O_NONBLOCK) == 0) {
      facts_ = factsof(st);
      struct stat name;
      facts_.bylink = ::lstat(path, &name) == 0 && S_ISLNK(name.st_mode);
      return true;
    }
    error_ = errno;
  }
  closefd(handle_);
  return false;
}

long long InputFile::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd(handle_), buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

bool InputFile::rewind() {
  if (::lseek(fd(handle_), 0, SEEK_SET) == 0) return true;
  error_ = errno;
  return false;
}

void InputFile::close() { closefd(handle_); }

std::string InputFile::reason() const { return words(error_); }

WorkFile::~WorkFile() {
  closefd(handle_);
  if (path_ != nullptr) ::unlink(path_);
  unguardwork();
}

// The name is removed, never followed: a link planted there, to the drawing
// or to anyone's file, loses its name and nothing else. O_EXCL and
// O_NOFOLLOW then make sure the file written is the one created here. It is
// created 0600, so that nobody reads the drawing through it before it has
// the drawing's own permission bits.
bool WorkFile::create(const char* path, const FileFacts& like) {
  closefd(handle_);
  // The drawing under this name, reached from the exchange file's name only
  // through a symbolic link: removing the name would leave the drawing
  // nowhere but in the open file. (A hard link shares the drawing with the
  // exchange file's name and may go.)
  struct stat st;
  if (::lstat(path, &st) == 0 && samefile(st, like) && (like.bylink || st.st_nlink <= 1)) {
    error_ = kHoldsDrawing;
    return false;
  }
  guardwork(path, -1);
  if (::unlink(path) != 0 && errno != ENOENT) {
    error_ = errno;
    unguardwork();
    return false;
  }
  handle_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle_ < 0) {
    error_ = errno;
    unguardwork();
    return false;
  }
  path_ = path;
  if (::fstat(fd(handle_), &st) != 0 || samefile(st, like)) {
    error_ = kHoldsDrawing;  // another process made the name point at the drawing
    closefd(handle_);
    path_ = nullptr;  // the name is the drawing's: never removed
    unguardwork();
    return false;
  }
  // The owner first: changing it clears set-user-ID bits that fchmod sets.
  // Only a privileged process may give a file away; the mode is set anyway.
  // Failing that, the group alone, which an owner may set to one of its own.
  const auto user = static_cast<uid_t>(like.user);
  const auto group = static_cast<gid_t>(like.group);
  if (::fchown(fd(handle_), user, group) != 0 && errno == EPERM) {
    ::fchown(fd(handle_), static_cast<uid_t>(-1), group);
  }
  if (::fchmod(fd(handle_), static_cast<mode_t>(like.mode)) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool WorkFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd(handle_), buf, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WorkFile::commit() {
  bool ok = ::fsync(fd(handle_)) == 0;
  if (!ok) error_ = errno;
  if (::close(fd(handle_)) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  handle_ = -1;
  return ok;
}

bool WorkFile::replace(const char* to) {
  Rename r{path_, to};
  const bool done = path_ != nullptr && settlework(renameonce, &r);
  if (done) syncdirectory();
  if (!done) error_ = path_ != nullptr ? r.error : EBADF;
  path_ = nullptr;  // replaced, or kept complete beside the old drawing
  return done;
}

std::string WorkFile::reason() const { return words(error_); }

}  // namespace quornel
