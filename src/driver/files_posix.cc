#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "driver/files.h"

namespace quornel {

namespace {

int fd(long long h) { return static_cast<int>(h); }

void closefd(long long& h) {
  if (h >= 0) ::close(fd(h));
  h = -1;
}

}  // namespace

InputFile::~InputFile() { closefd(handle_); }

bool InputFile::open(const char* path) {
  closefd(handle_);
  handle_ = ::open(path, O_RDONLY | O_CLOEXEC);
  return handle_ >= 0;
}

long long InputFile::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd(handle_), buf, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool InputFile::rewind() { return ::lseek(fd(handle_), 0, SEEK_SET) == 0; }

OutputFile::~OutputFile() { closefd(handle_); }

bool OutputFile::create(const char* path) {
  closefd(handle_);
  handle_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return handle_ >= 0;
}

bool OutputFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd(handle_), buf, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::commit() {
  bool ok = ::fsync(fd(handle_)) == 0;
  ok = ::close(fd(handle_)) == 0 && ok;
  handle_ = -1;
  return ok;
}

bool replacefile(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return false;
  // Make the new directory entry durable too. The replacement has already
  // happened, so a failure here changes nothing about the outcome.
  std::string dir = std::string(to).find('/') == std::string::npos ? "." : std::string(to);
  if (dir != ".") dir.erase(dir.rfind('/') + 1);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return true;
}

void removefile(const char* path) { ::unlink(path); }

}  // namespace quornel
