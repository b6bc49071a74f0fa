#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/console.h"
#include "driver/locale.h"

namespace quornel {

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

// A terminal scrolls: the banner goes where the cursor is, and its line is
// ended, so that neither a message nor a reason on standard error nor the
// shell's prompt lands on it.
void writebanner(std::string_view sjis) {
  if (!isatty(STDOUT_FILENO)) return writeconsole(sjis);
  writeconsole(sjisforterminal(sjis, '*') + "\n");
}

void writereason(std::string_view line) {
  std::string all = "quornel: ";
  all.append(line);
  all += '\n';
  writeall(STDERR_FILENO, all);  // one write, so that lines of two runs never mix
}

}  // namespace quornel
