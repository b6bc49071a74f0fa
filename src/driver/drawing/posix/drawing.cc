// The drawing on POSIX: the locks, its facts, the one open of it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/drawing/drawing.h"
#include "driver/drawing/posix/system.h"

namespace quornel {

namespace {

// Before the descriptor closes (and the lease with it), so that a handler
// never lets go of a lease on a file that took its number.
void dropwatch(const Handle& h, bool watched) {
  if (watched && h.valid() && g_leasefd == h.native()) g_leasefd = -1;
}

}  // namespace

bool factsat(const char* path, FileFacts& now) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  now = factsof(st);
  return true;
}

bool names(const char* path, const FileFacts& f) {
  FileFacts now;
  return factsat(path, now) && samefile(now, f);
}

namespace {

// flock on `h` within the run's patience, alone or shared. Polled, so that
// the wait has its bound and its word after a second; a run that has
// waited a short while looks again about fifty times a second.
Lock flockwithin(int h, Share share, Patience& patience) {
  const int how = share == Share::kShared ? LOCK_SH : LOCK_EX;
  for (;;) {
    if (::flock(h, how | LOCK_NB) == 0) return Lock::kHeld;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Lock::kNone;  // no locks on this file system
    const auto pause = patience.next(std::chrono::milliseconds(20));
    if (pause.count() == 0) return Lock::kGaveUp;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (handle_.valid() && g_lockdirectory == handle_.native()) g_lockdirectory = -1;
  closefd(handle_);
}

// flock on the directory itself: it needs no file of its own, and the
// kernel drops it when the process ends, however it ends. A directory that
// this user may not read cannot be opened for it, and a file system
// without flock (some network and FUSE ones) has none: the exchange file's
// own lock then keeps runs apart.
Lock DirectoryLock::acquire(Patience& patience) {
  closefd(handle_);
  g_lockdirectory = -1;
  handle_ = Handle(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle_.valid()) return Lock::kNone;
  const Lock got = flockwithin(handle_.native(), share_, patience);
  if (got != Lock::kHeld) closefd(handle_);
  if (got == Lock::kHeld) g_lockdirectory = handle_.native();
  return got;
}

InputFile::~InputFile() {
  dropwatch(handle_, watched_);
  closefd(handle_);
}

// O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; once
// the file is known to be a regular file, reads may block as usual.
bool InputFile::open(const char* path) {
  dropwatch(handle_, watched_);
  closefd(handle_);
  locked_ = false;
  heldforwriting_ = false;
  watched_ = false;
  given_ = 0;
  atend_ = false;
  path_ = path;
  handle_ = Handle(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!handle_.valid()) {
    error_ = errno;
    return false;
  }
  struct stat st;
  if (::fstat(handle_.native(), &st) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
  } else {
    int flags = ::fcntl(handle_.native(), F_GETFL);
    if (flags >= 0 && ::fcntl(handle_.native(), F_SETFL, flags & ~O_NONBLOCK) == 0) {
      facts_ = factsof(st);
      return true;
    }
    error_ = errno;
  }
  closefd(handle_);
  return false;
}

bool InputFile::retake() {
  struct stat st;
  if (::fstat(handle_.native(), &st) != 0) {
    error_ = errno;
    return false;
  }
  facts_ = factsof(st);
  return true;
}

Lock InputFile::lock(Patience& patience) {
  const Lock got = flockwithin(handle_.native(), share_, patience);
  locked_ = got == Lock::kHeld;
  return got;
}

// The kernel's own check on the open file (faccessat2 with an empty path),
// ACLs and every other rule included, for the IDs the process runs with;
// by name where the system has none.
bool InputFile::maywrite() {
  int r = -1;
#ifdef AT_EMPTY_PATH
  r = ::faccessat(handle_.native(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOENT))
#endif
    r = ::faccessat(AT_FDCWD, path_, W_OK, AT_EACCESS);
  if (r == 0 || (errno != EACCES && errno != EPERM)) return true;
  error_ = errno;
  return false;
}

namespace {

// The right to give a file to any owner and group: CAP_CHOWN where the
// system has capabilities (root has it, unless a container took it away),
// else root.
bool maygiveaway() {
#ifdef __linux__
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &head, data) == 0) return (data[0].effective & (1u << CAP_CHOWN)) != 0;
#endif
  return ::geteuid() == 0;
}

bool ingroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// A user's or a group's name, or its number where it has none.
std::string username(uid_t uid) {
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) return pw.pw_name;
  return std::to_string(uid);
}

std::string groupname(gid_t gid) {
  struct group gr, *found = nullptr;
  char buf[4096];
  if (::getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found != nullptr) return gr.gr_name;
  return std::to_string(gid);
}

}  // namespace

// A new file belongs to whoever makes it, and only the right to give files
// away lets another owner be set; an owner may give its file any group it
// is in. Set-group-ID directories and ACLs let a user write another's
// drawing, but not make the new drawing that user's.
bool InputFile::maykeepowner(std::string& why) const {
  struct stat st;
  if (::fstat(handle_.native(), &st) != 0 || maygiveaway()) return true;
  const std::string me = username(::geteuid());
  if (st.st_uid != ::geteuid()) {
    // TRANSLATORS: {1} is jwc_temp.txt, {2} its owner, {3} the user who runs quornel.
    why = trf("{1} belongs to {2}; a run by {3} would make {3} its owner: run quornel as {2}",
              {path_, username(st.st_uid), me});
    return false;
  }
  if (ingroup(st.st_gid)) return true;
  // TRANSLATORS: {1} is jwc_temp.txt, {2} its group, {3} the user who runs quornel.
  why = trf("{1} belongs to the group {2}; a run by {3}, who is not in it, would give it another "
            "group: run quornel as a member of {2}",
            {path_, groupname(st.st_gid), me});
  return false;
}

namespace {

// Another program opens the drawing for writing or truncates it: the
// kernel holds that program back and tells the lease's holder with SIGIO.
// The lease goes at once (fcntl may be called in a handler), so that the
// other program waits no longer than the handler takes, whatever this run
// is blocked on meanwhile; the run finds the drawing changed at its end.
extern "C" void onleasebreak(int) {
  const int saved = errno;
  const int fd = g_leasefd;
  if (fd >= 0) {
    g_leasebroken = 1;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved;
}

}  // namespace

// A read lease is refused while anyone has the file open for writing (a
// shared writable mapping holds such an open file until it is unmapped),
// and broken by any later open for writing or truncation. It needs the
// opener to own the file, or CAP_LEASE: a run by anyone else has already
// been refused (maykeepowner()). The handler is set, and its signal let
// through on this thread (and so on the threads it starts later), before
// the lease, so that a break never meets SIGIO's default, which would end
// the run.
bool InputFile::watch() {
#ifdef F_SETLEASE
  struct sigaction sa {};
  sa.sa_handler = onleasebreak;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  if (::sigaction(SIGIO, &sa, nullptr) != 0 || ::pthread_sigmask(SIG_UNBLOCK, &io, nullptr) != 0) {
    return true;
  }
  g_leasebroken = 0;
  g_leasefd = handle_.native();
  if (::fcntl(handle_.native(), F_SETLEASE, F_RDLCK) == 0) {
    watched_ = true;
    return true;
  }
  g_leasefd = -1;
  if (errno == EAGAIN) {
    heldforwriting_ = true;
    return false;
  }
#endif
  return true;  // no lease on this file system (EINVAL, ENOLCK) or for this user (EACCES)
}

bool InputFile::writtenmeanwhile() const { return watched_ && g_leasebroken != 0; }

bool InputFile::isnamed(const char* path) const { return names(path, facts_); }

long long InputFile::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(handle_.native(), buf, n);
    if (got > 0) given_ += static_cast<std::uint64_t>(got);
    if (got == 0 && n > 0) atend_ = true;
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

bool InputFile::rewind() {
  given_ = 0;
  atend_ = false;
  if (::lseek(handle_.native(), 0, SEEK_SET) == 0) return true;
  error_ = errno;
  return false;
}

// The lock goes with the descriptor: a run waiting for it would otherwise
// start on the old drawing in the moment before this one replaces it.
void InputFile::close() {
  if (locked_) return;
  dropwatch(handle_, watched_);
  closefd(handle_);
}

std::string InputFile::reason() const { return words(error_); }

// A rename over the file needs the directory's write right, which the work
// file's creation tries; beyond that the file's own flags (Linux), and in
// a sticky directory its owner, decide.
bool InputFile::replaceable() {
  struct stat st;
  if (fixedfile(handle_.native()) ||
      (::fstat(handle_.native(), &st) == 0 && st.st_uid != ::geteuid() && stickyforus())) {
    error_ = EPERM;
    return false;
  }
  return true;
}

}  // namespace quornel
