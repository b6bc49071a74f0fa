// Loaded with LD_PRELOAD into the command under test: something happens to
// the drawing, or a call fails, at one chosen step of a run with -b, once.
// QUORNEL_FAULT_AT names the step:
//   "link":     just before the drawing is linked under a private name;
//   "linked":   just after that link is made;
//   "backup":   just after the link has taken the backup's name (as a
//               program that watches for the backup would see it);
//   "replace":  just before the work file is moved to "jwc_temp.txt";
//   "replaced": just after it has been.
// QUORNEL_FAULT_DO says what happens there:
//   "append":   a line is appended to "jwc_temp.txt";
//   "truncate": "jwc_temp.txt" is cut to nothing;
//   "swap":     the file "newer" is renamed over "jwc_temp.txt";
//   "vanish":   "jwc_temp.txt" is renamed to "gone", and nothing takes
//               its name;
//   "kill":     the process ends by SIGKILL;
//   "EXDEV", "EPERM", "EMLINK", "EACCES": the call itself fails with that
//              error and does nothing (at "backup", the call that would
//              have put the link under the backup's name).
// QUORNEL_FAULT_BACKUP is the backup's name (default "jwc_temp.txt~").
// No timing is involved.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fired = false;

const char* env(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : otherwise;
}

bool at(const char* step) {
  return !fired && std::strcmp(env("QUORNEL_FAULT_AT", ""), step) == 0;
}

int failure() {
  const char* what = env("QUORNEL_FAULT_DO", "");
  if (std::strcmp(what, "EXDEV") == 0) return EXDEV;
  if (std::strcmp(what, "EPERM") == 0) return EPERM;
  if (std::strcmp(what, "EMLINK") == 0) return EMLINK;
  if (std::strcmp(what, "EACCES") == 0) return EACCES;
  return 0;
}

// What happens to the drawing; true when the call is to fail instead.
bool happen(const char* step, int& error) {
  if (!at(step)) return false;
  fired = true;
  error = failure();
  if (error != 0) return true;
  const char* what = env("QUORNEL_FAULT_DO", "");
  if (std::strcmp(what, "kill") == 0) {
    std::raise(SIGKILL);
  } else if (std::strcmp(what, "append") == 0) {
    const int h = ::open("jwc_temp.txt", O_WRONLY | O_APPEND);
    if (h >= 0) {
      static const char kLine[] = "ch 5 6 7 8 \"LATER\r\n";
      (void)!::write(h, kLine, sizeof kLine - 1);
      ::close(h);
    }
  } else if (std::strcmp(what, "truncate") == 0) {
    (void)!::truncate("jwc_temp.txt", 0);
  } else if (std::strcmp(what, "swap") == 0 || std::strcmp(what, "vanish") == 0) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    if (what[0] == 's') {
      real("newer", "jwc_temp.txt");
    } else {
      real("jwc_temp.txt", "gone");
    }
  }
  return false;
}

bool isprivate(const char* name) { return std::strncmp(name, ".quornel-", 9) == 0; }

bool isbackup(const char* name) {
  return std::strcmp(name, env("QUORNEL_FAULT_BACKUP", "jwc_temp.txt~")) == 0;
}

// The step that a rename from `from` to `to` is, and when it counts.
int renamed(const char* from, const char* to, int (*call)()) {
  int error = 0;
  const bool replacing = isprivate(from) && std::strcmp(to, "jwc_temp.txt") == 0;
  if (replacing && happen("replace", error)) {
    errno = error;
    return -1;
  }
  const bool backup = isprivate(from) && isbackup(to);
  if (backup && at("backup") && failure() != 0) {
    fired = true;
    errno = failure();
    return -1;
  }
  const int r = call();
  if (backup && r == 0) happen("backup", error);
  if (replacing && r == 0) happen("replaced", error);
  return r;
}

}  // namespace

extern "C" {

int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags) {
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Linkat>(::dlsym(RTLD_NEXT, "linkat"));
  int error = 0;
  if (std::strcmp(oldpath, "jwc_temp.txt") == 0 && happen("link", error)) {
    errno = error;
    return -1;
  }
  const int r = real(olddir, oldpath, newdir, newpath, flags);
  if (std::strcmp(oldpath, "jwc_temp.txt") == 0 && r == 0) happen("linked", error);
  return r;
}

int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
  static thread_local struct {
    int olddir, newdir;
    const char *from, *to;
    unsigned flags;
  } a;
  a = {olddir, newdir, from, to, flags};
  return renamed(from, to, [] { return real(a.olddir, a.from, a.newdir, a.to, a.flags); });
}

int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  static thread_local const char *f, *t;
  f = from;
  t = to;
  return renamed(from, to, [] { return real(f, t); });
}

}  // extern "C"
