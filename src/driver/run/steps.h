// The steps that a run and a dry run share: the lock and the one open of
// "jwc_temp.txt", the header scan with its warnings, the measuring of the
// replacement text, the warnings of the record pass, the guard against
// running out of memory or threads. The message-and-reason pair that every
// failure gives is outcome.h's.
#pragma once

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "bytes/textmode.h"
#include "driver/files/files.h"
#include "driver/run/options.h"
#include "driver/run/outcome.h"
#include "driver/words/translate.h"
#include "exchange/measure.h"
#include "exchange/records.h"
#include "exchange/rwstate.h"

namespace quornel {

/// The exchange file, written and read back by the host.
inline constexpr const char* kExchange = "jwc_temp.txt";

/// The name under which a complete work file stays when it could not take
/// the exchange file's place (kNotReplaced), for the user to look at.
inline constexpr const char* kFallbackName = "temp.txt";

/// Runs `step` and gives what it gives. When it runs out of memory or of
/// threads, runs `before` (what must precede the message: the banner of a
/// run), says that `during` failed, and gives kFileFailed instead (false
/// for a step that gives a bool, after which the caller's status is
/// kFileFailed). The one guard of every way in: the options, each step of
/// a run, the dry run. What the step made is gone by then (its threads
/// joined, its buffers freed); the files of the run close on the way out.
template <class Step, class Before = void (*)()>
auto guarded(Failed during, Step step, Before before = [] {}) -> decltype(step()) {
  int error = ENOMEM;
  try {
    return step();
  } catch (const std::system_error& e) {  // a thread that could not be had
    error = e.code().value() > 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size past what memory can hold
  }
  before();
  const Status status = exhausted(during, error);
  if constexpr (std::is_same_v<decltype(step()), bool>) {
    return false;
  } else {
    return status;
  }
}

/// Why a drawing that another program has open for writing is refused.
std::string heldforwritingreason();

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

/// The exchange file as both passes see it, the replacement text measured
/// once for the record pass. The locks are shared with dry runs where
/// `share` says so.
struct Drawing {
  explicit Drawing(Share share = Share::kAlone) : lock(share), file(share) {}
  DirectoryLock lock;
  InputFile file;
  rwstate st;
  Replacement replacement;
};

/// The steps before the record pass, as a run and a dry run both take
/// them: waits for the directory and locks it (lockandopen(), with
/// `tidy`), then `check(file)`, which says why it gives false; then the
/// header scan, the measure of the replacement `text`, and the rewind of
/// the file for the record pass. Gives false after the message, with the
/// status in `failed`.
template <class Check>
bool opendrawing(Drawing& d, std::string_view text, bool tidy, Check check, Status& failed) {
  if (!lockandopen(d.file, d.lock, tidy, failed)) return false;
  failed = kFileFailed;
  if (!check(d.file)) return false;
  if (!scanexchange(d.file, d.st, failed)) return false;
  d.replacement = Replacement{text, measurereplacement(text)};  // measured once
  if (d.file.rewind()) return true;
  failed = fail(Failed::kRead, kExchange, d.file);
  return false;
}

/// The longest name a backup may have, in bytes: what file systems keep.
inline constexpr std::size_t kLongestName = 255;

/// Why the simple backup's `suffix` makes a name that no platform may
/// keep as written, or "" when it may: a ':' (a stream on Windows), a
/// control character, one of < > " | ? * (which Windows refuses), a dot or
/// a blank at the end (which Windows drops), a name longer than
/// kLongestName, or the name of the drawing, of temp.txt or of a work
/// file in any case. One rule on every platform, so that a script does the
/// same on each.
std::string suffixrefusal(std::string_view suffix);

/// The backup a run is asked for: its kind and the simple name, which a
/// simple backup takes, and an "existing" one where no numbered backup is
/// there yet. The name of a numbered one is chosen only once the run holds
/// the directory (backupnow()), so that a run that waited for another
/// never takes the number the other took.
struct BackupAsked {
  BackupKind kind = BackupKind::kNone;
  std::string simple;
};

/// The backup that `o` asks for, in `asked` (kind kNone for none): the kind
/// from "--backup=CONTROL", else from VERSION_CONTROL where that is set and
/// not empty, else "existing", as GNU cp and mv choose it; the simple name
/// the exchange file's name and the suffix of SIMPLE_BACKUP_SUFFIX where
/// that is set, not empty and holds no directory separator ("/" or "\\"),
/// else "~". False, with the lines for standard error in `why`, for a
/// CONTROL that names no kind or a suffix that suffixrefusal() refuses: a
/// usage error, which the caller says once the language is settled.
bool backupname(const Options& o, BackupAsked& asked, std::vector<std::string>& why);

/// The backup's name now, while the run holds the directory: a numbered
/// one one above the highest there, or the simple name.
std::string backupnow(const BackupAsked& asked);

/// For -b, before anything is written: says "File not open" with the
/// reason, and gives false, when `backup` could not take the backup.
bool checkbackupname(const InputFile& file, const std::string& backup);

/// Warns of the bytes after a Ctrl-Z that text mode dropped, and of a
/// drawing with no text record (`anytext` false: the pass rewrote none).
void warnafterpass(const TextModeSource& text, bool anytext);

}  // namespace quornel
