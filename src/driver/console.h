// Standard output as the draughtsman sees it: the banner at the top left of
// the console and the one-line messages after it. Bytes go out exactly as
// given, with no line-end translation, so redirected output is the same on
// every platform.
#pragma once

#include <string_view>

namespace quornel {

/// Moves the cursor to the top left cell when standard output is a console;
/// does nothing when it is redirected.
void cursorhome();

/// Writes `s` to standard output as it stands.
void writeconsole(std::string_view s);

/// Writes "quornel: ", `line` and a line end to standard error: the reason
/// behind a message, or a warning, for the person at the terminal. Never
/// fails the run; an error output that is gone is ignored.
void writereason(std::string_view line);

}  // namespace quornel
