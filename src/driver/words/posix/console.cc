#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {

// Writes all of `s`; gives 0, or the error that stopped it. A descriptor
// left non-blocking by whoever opened it (a shell, a pager) is waited on
// until it takes more, as a blocking one would be.
int writeall(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool g_outputclosed = false;  // descriptor 1 was closed at the start: markoutputclosed()

}  // namespace

void markoutputclosed() { g_outputclosed = true; }

void writeconsole(std::string_view s) { writeall(STDOUT_FILENO, s); }  // errors: nowhere to report

// Standard output closed at the start now stands on /dev/null
// (prepareprocess()), which takes every byte: the lines are lost all the
// same, and fail as a write to the closed descriptor would have.
bool writelines(std::string_view text, std::string& why) {
  const int error = g_outputclosed ? EBADF : writeall(STDOUT_FILENO, text);
  if (error != 0 && error != EPIPE) why = errortext(error);
  return error == 0;
}

void writeerror(std::string_view line) {
  std::string all(line);
  all += '\n';
  writeall(STDERR_FILENO, all);
}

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

bool localevariables() { return true; }

std::string documentationhelp() { return tr("Full documentation: man quornel\n"); }

}  // namespace quornel
