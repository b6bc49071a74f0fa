// The steps that a run and a dry run share: the lock and the one open of
// "jwc_temp.txt", the header scan with its warnings, the warnings of the
// record pass, and the message-and-reason pair that every failure gives
// (the message on standard output for the host, the reason on standard
// error for people).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "bytes/textmode.h"
#include "driver/files.h"
#include "driver/run.h"
#include "driver/translate.h"
#include "exchange/rwstate.h"

namespace quornel {

/// The exchange file, written and read back by the host.
inline constexpr const char* kExchange = "jwc_temp.txt";

/// Writes `message` for the host on standard output, then the reason put
/// together from `pieces` on standard error. Building the reason may itself
/// run out of memory: the message, which needs none, goes out first, and a
/// reason that cannot be built is left out.
void say(std::string_view message, std::initializer_list<std::string_view> pieces);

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

/// The reason of a failed open, read, write or replacement (as `message`
/// says) of `who`, with the system's words `why`: "who: why" in English, a
/// sentence of its own for each in another language.
std::string failure(std::string_view message, std::string_view who, std::string_view why);

/// Says `message`, with "`who`: " and the system's words for `f` as the
/// reason, and gives kFileFailed.
template <class File>
Status fail(std::string_view message, std::string_view who, const File& f) {
  const std::string why = reasonof(f);
  std::string reason;
  try {
    reason = failure(message, who, why);
  } catch (...) {
    // No memory for the sentence: the message alone.
  }
  say(message, {reason});
  return kFileFailed;
}

/// Where a run stands, for the message of a failure that any step can meet
/// (memory, threads): before the work file is written it is a failed read.
enum class Phase { kReading, kWriting };

/// Out of memory, or no thread to be had: says the failed read or write
/// with the system's words for `error`, and gives kFileFailed.
Status exhausted(Phase phase, int error);

/// Waits for this directory (QUORNEL_WAIT), opens the exchange file and
/// locks it, both as `lock` and `file` were made to hold them (alone or
/// shared); when `tidy`, refuses a drawing this user may not write and
/// removes the leftovers of killed runs. Returns false after the message,
/// with the status in `failed`.
bool lockandopen(InputFile& file, DirectoryLock& lock, bool tidy, Status& failed);

/// The header scan, the first pass, with warnings for a file that may be
/// no exchange file. Returns false after the message ("File not read",
/// with the status in `failed`) on a read error, and for a file that
/// starts with a UTF-16 byte-order mark: rewritten, it could only become
/// bytes the host cannot read.
bool scanexchange(InputFile& file, rwstate& st, Status& failed);

/// The name of the backup (-b): the exchange file's name and the suffix of
/// SIMPLE_BACKUP_SUFFIX where that is set, not empty and holds no
/// directory separator, as GNU cp and mv take it; else "~".
std::string backupname();

/// For -b, before anything is written: says "File not open" with the
/// reason, and gives false, when `backup` could not take the backup.
bool checkbackupname(const std::string& backup);

/// Warns of the bytes after a Ctrl-Z that text mode dropped, and of a
/// drawing with no text record (`sawtext` false).
void warnafterpass(const TextModeSource& text, bool sawtext);

}  // namespace quornel
