// Standard output as the draughtsman sees it: the banner and the one-line
// messages after it. Redirected, standard output gets exactly the given
// bytes, with no line-end translation, the same on every platform. A
// Windows console shows the banner at the top left of its window, in its
// code page; a POSIX terminal gets it in the locale's encoding on a line of
// its own.
#pragma once

#include <string>
#include <string_view>

namespace quornel {

/// Writes the Shift-JIS banner `sjis`. Redirected: as it stands. On a
/// Windows console: at the top left of the window. On a POSIX terminal: in
/// the locale's encoding ("*" for a character it lacks), ended by a line
/// end, so that what follows starts on a fresh line.
void writebanner(std::string_view sjis);

/// Writes `s` to standard output as it stands.
void writeconsole(std::string_view s);

/// Writes the lines of `text`, each ended by "\n", to standard output with
/// the platform's line ends (CR LF on Windows): the help, the version and
/// the report of a dry run, which people read. Returns false, with the
/// system's words in `why`, when a write fails: that output is what the
/// command was asked for, so its loss is a failure (unlike the banner's).
/// A reader that has gone (a closed pipe: `quornel -n | head -1`) fails
/// too, with `why` left empty: such output ends quietly, as the GNU tools
/// end, with no word of its own. A standard output closed when the
/// command started fails with the words for a bad descriptor.
bool writelines(std::string_view text, std::string& why);

/// True where the locale's variables (LC_ALL, LANG and the like) choose
/// the language and the encoding, so that the help names them: on POSIX.
bool localevariables();

/// The help's last line, in the user's language: where the full
/// documentation is (the manual page on POSIX, README.txt beside
/// quornel.exe on Windows).
std::string documentationhelp();

/// POSIX: standard output was closed when the process started and now
/// stands on /dev/null (prepareprocess() of process/interrupt.h put it
/// there), so what is written to it reaches nobody. writelines() then
/// fails as a write to the closed descriptor would have: the help, the
/// version and a dry run's report count that as a failed write; the banner
/// and the host's line do not (the host may close it). On Windows a
/// standard output that is not there has no handle, and every write to it
/// fails by itself.
void markoutputclosed();

/// Writes `line` and a line end to standard error as it stands.
void writeerror(std::string_view line);

/// Writes "quornel: ", `line` and a line end to standard error: the reason
/// behind a message, or a warning, for the person at the terminal. Never
/// fails the run; an error output that is gone is ignored.
void writereason(std::string_view line);

}  // namespace quornel
