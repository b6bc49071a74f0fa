// Loaded with LD_PRELOAD into the command under test: every rename fails as
// a rename over a busy or protected file would, whoever runs the test.
// All three entry points are covered so that the choice among them inside
// the command or its C library does not matter.
#include <cerrno>

extern "C" {

int rename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

int renameat(int, const char*, int, const char*) {
  errno = EACCES;
  return -1;
}

int renameat2(int, const char*, int, const char*, unsigned int) {
  errno = EACCES;
  return -1;
}

}  // extern "C"
