// Loaded with LD_PRELOAD into the command under test: a newer file takes
// a name at one chosen step of the run, as if the host (or another
// program) had saved just then. QUORNEL_SWAP_AT names the step:
//   "fsync":    the work file is complete and being made durable, before
//               the replacement and its checks;
//   "link":     the drawing is about to be linked as the backup, after the
//               check that the name still holds it;
//   "exchange": the work file and the exchange file are about to trade
//               names in one step, after the last look at the drawing:
//               what comes out of the swap must be looked at again.
// The file "newer" in the current directory is renamed over the name
// QUORNEL_SWAP_ONTO ("jwc_temp.txt" unless set) once, at the first such
// call. No timing is involved.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void swapat(const char* step) {
  const char* want = std::getenv("QUORNEL_SWAP_AT");
  const char* onto = std::getenv("QUORNEL_SWAP_ONTO");
  if (want != nullptr && std::strcmp(want, step) == 0 && ::access("newer", F_OK) == 0) {
    std::rename("newer", onto != nullptr && *onto != '\0' ? onto : "jwc_temp.txt");
  }
}

}  // namespace

extern "C" {

int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  swapat("fsync");
  return real(fd);
}

int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags) {
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Linkat>(::dlsym(RTLD_NEXT, "linkat"));
  if (std::strcmp(oldpath, "jwc_temp.txt") == 0) swapat("link");
  return real(olddir, oldpath, newdir, newpath, flags);
}

int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags) {
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
  static const auto real = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
#ifdef RENAME_EXCHANGE
  if ((flags & RENAME_EXCHANGE) != 0 && std::strcmp(newpath, "jwc_temp.txt") == 0) {
    swapat("exchange");
  }
#endif
  return real(olddir, oldpath, newdir, newpath, flags);
}

}  // extern "C"
