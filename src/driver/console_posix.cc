#include <unistd.h>

#include <cerrno>

#include "driver/console.h"

namespace quornel {

void cursorhome() {
  if (isatty(STDOUT_FILENO)) writeconsole("\x1b[H");  // ANSI: cursor to row 1, column 1
}

void writeconsole(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace quornel
