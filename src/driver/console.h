// Standard output as the draughtsman sees it: the banner and the one-line
// messages after it. Redirected, standard output gets exactly the given
// bytes, with no line-end translation, the same on every platform. A
// Windows console shows the banner at the top left of its window, in its
// code page; a POSIX terminal gets it in the locale's encoding on a line of
// its own.
#pragma once

#include <string_view>

namespace quornel {

/// Writes the Shift-JIS banner `sjis`. Redirected: as it stands. On a
/// Windows console: at the top left of the window. On a POSIX terminal: in
/// the locale's encoding ("*" for a character it lacks), ended by a line
/// end, so that what follows starts on a fresh line.
void writebanner(std::string_view sjis);

/// Writes `s` to standard output as it stands.
void writeconsole(std::string_view s);

/// Writes "quornel: ", `line` and a line end to standard error: the reason
/// behind a message, or a warning, for the person at the terminal. Never
/// fails the run; an error output that is gone is ignored.
void writereason(std::string_view line);

}  // namespace quornel
