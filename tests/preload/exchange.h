// For the libraries preloaded into quornel that act on its reads of the
// exchange file (failread.cc, pauseread.cc): which descriptor that is.
// In an unnamed namespace, as the rest of each library: nothing of it is
// exported to the program it is loaded into.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// True when `fd` is open on a file named "jwc_temp.txt", wherever it lies.
bool isexchange(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, "jwc_temp.txt") == 0;
}

}  // namespace
