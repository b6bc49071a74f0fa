// Loaded with LD_PRELOAD into the command under test: a newer drawing
// takes the exchange file's name at one chosen step of the run, as if the
// host had saved again just then. QUORNEL_SWAP_AT names the step:
//   "fsync": the work file is complete and being made durable, before the
//            replacement and its checks;
//   "link":  the drawing is about to be linked as the backup, after the
//            check that the name still holds it.
// The file "newer" in the current directory is renamed over
// "jwc_temp.txt" once, at the first such call. No timing is involved.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void swapat(const char* step) {
  const char* want = std::getenv("QUORNEL_SWAP_AT");
  if (want != nullptr && std::strcmp(want, step) == 0 && ::access("newer", F_OK) == 0) {
    std::rename("newer", "jwc_temp.txt");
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

}  // extern "C"
