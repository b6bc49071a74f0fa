// How a command ends: its exit status, and the report of a failure, which
// is two lines: the message on standard output for the host, which reads
// it and compares its words (so they stay English in every language), and
// the reason on standard error for people, in their language. The run,
// the dry run and the steps they share all end through here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quornel {

/// Exit statuses of the command, one name for each.
enum Status : int {
  kSucceeded = 0,     // the drawing replaced, the help or the version written, a dry run reported
  kFileFailed = 1,    // a file could not be opened, read or written (or the help not written)
  kUsage = 2,         // an unknown option: nothing was opened
  kNotReplaced = 255  // "temp.txt" is complete but took no one's place
};

/// What failed, as the host is told it. The host reads one line on
/// standard output (the README's table of exit statuses says when each
/// comes); the words stay English in every language, since the host
/// compares them.
enum class Failed { kOpen, kRead, kWrite, kReplace };

/// The line for the host, in the order of Failed.
inline constexpr std::string_view kHostMessages[] = {
    "File not open\n", "File not read\n", "File not written\n", "File not replaced\n"};

/// The line that tells the host `what` failed.
constexpr std::string_view hostmessage(Failed what) {
  return kHostMessages[static_cast<int>(what)];
}

/// Writes the host's line for `what` on standard output, then the reason
/// put together from `pieces` on standard error. Building the reason may
/// itself run out of memory: the message, which needs none, goes out first,
/// and a reason that cannot be built is left out.
void say(Failed what, std::initializer_list<std::string_view> pieces);

/// The system's words for a failure of `f`, or none when even they cannot
/// be had.
template <class File>
std::string reasonof(const File& f) noexcept {
  try {
    return f.reason();
  } catch (...) {
    return {};
  }
}

/// The reason of a failed open, read, write or replacement (as `what`
/// says) of `who`, with the system's words `why`: "who: why" in English, a
/// sentence of its own for each in another language.
std::string failure(Failed what, std::string_view who, std::string_view why);

/// Says `what` failed, with "`who`: " and the system's words `why` as the
/// reason, and gives kFileFailed.
Status failwith(Failed what, std::string_view who, std::string_view why);

/// Says `what` failed, with "`who`: " and the system's words for `f` as
/// the reason, and gives kFileFailed.
template <class File>
Status fail(Failed what, std::string_view who, const File& f) {
  return failwith(what, who, reasonof(f));
}

/// Out of memory, or no thread to be had, while the drawing was read
/// (`during` kRead) or the work file made, written or put in place (any
/// other): says the read or the write failed, with the system's words for
/// `error`, and gives kFileFailed.
Status exhausted(Failed during, int error);

}  // namespace quornel
