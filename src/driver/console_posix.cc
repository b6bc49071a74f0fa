#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/console.h"

namespace quornel {

void cursorhome() {
  if (isatty(STDOUT_FILENO)) writeconsole("\x1b[H");  // ANSI: cursor to row 1, column 1
}

namespace {

void writeall(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void writeconsole(std::string_view s) { writeall(STDOUT_FILENO, s); }

void writereason(std::string_view line) {
  std::string all = "quornel: ";
  all.append(line);
  all += '\n';
  writeall(STDERR_FILENO, all);  // one write, so that lines of two runs never mix
}

}  // namespace quornel
