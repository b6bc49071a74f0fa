#include "driver/run/steps.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bytes/textio.h"
#include "driver/drawing/wait.h"
#include "driver/files/worknames.h"
#include "driver/run/options.h"
#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "exchange/firstbytes.h"
#include "exchange/header.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// Another process kept the lock for as long as this run waits. A lock
// tells nothing of who holds it: another run, a dry run whose report is
// not being read, or any program that locks the directory or the file.
Status gaveup(const Patience& patience) {
  const std::string waited = std::to_string(patience.seconds());
  if (patience.seconds() == 0) {
    say(Failed::kOpen, {tr("another program holds the lock on this directory; "
                               "QUORNEL_WAIT=0 does not wait for it, and nothing was changed")});
  } else {
    say(Failed::kOpen, {trf("another program has held the lock on this directory for {1} s "
                                "(QUORNEL_WAIT); nothing was changed",
                                {waited})});
  }
  return kFileFailed;
}

}  // namespace

std::string heldforwritingreason() {
  return trf("another program has {1} open for writing; close it and run again", {kExchange});
}

namespace {

// Opens the exchange file and locks it. A run that waited on the file may
// find another under the name once it has the lock (the drawing the run
// before it left): then the name's file is opened and locked in turn.
bool openlocked(InputFile& file, Patience& patience, Lock& own, Status& failed) {
  constexpr int kTries = 100;  // then the check at the replacement decides
  for (int tried = 1;; ++tried) {
    if (!file.open(kExchange)) {
      if (file.heldforwriting()) {
        say(Failed::kOpen, {heldforwritingreason()});
        failed = kFileFailed;
      } else {
        failed = fail(Failed::kOpen, kExchange, file);
      }
      return false;
    }
    own = file.lock(patience);
    if (own == Lock::kGaveUp) {
      failed = gaveup(patience);
      return false;
    }
    if (own != Lock::kHeld || file.isnamed(kExchange) || tried == kTries) return true;
  }
}

}  // namespace

// One run at a time in a directory: the directory's lock where it can be
// had, and the exchange file's own where the platform has one, so that a
// run that cannot lock the directory is still kept apart from every other.
// When `tidy` (a run that will replace the drawing), a drawing that this
// user may not write is refused before anything is touched: it is not
// this user's to replace. So is one whose owner and group the new drawing
// could not be given: its owner would lose it to this user. So is one
// that another program has open for writing; else the run watches it for
// one from now on (InputFile::watch()). Then the
// leftovers of killed runs go, once this run holds the directory and the
// exchange file's lock where there is one: no other run is then part way.
// (A dry run leaves them: it changes nothing.)
bool lockandopen(InputFile& file, DirectoryLock& lock, bool tidy, Status& failed) {
  std::string warning;
  const int seconds = waitfor(std::getenv("QUORNEL_WAIT"), warning);
  if (!warning.empty()) writereason(warning);
  Patience patience(seconds);
  const Lock dir = lock.acquire(patience);
  if (dir == Lock::kGaveUp) {
    failed = gaveup(patience);
    return false;
  }
  Lock own = Lock::kNone;
  if (!openlocked(file, patience, own, failed)) return false;
  if (dir == Lock::kNone && own == Lock::kNone) {
    writereason(tr("warning: neither this directory nor jwc_temp.txt can be locked here; "
                   "a second run at the same time is not kept out"));
  }
  if (tidy && !file.maywrite()) {  // the host hears of it as of any open refused
    // TRANSLATORS: {1} is jwc_temp.txt, which this user may not write
    // (and so not replace); {2} the system's words ("Permission denied").
    say(Failed::kOpen, {trfin("may not write", "{1}: {2}", {kExchange, file.reason()})});
    failed = kFileFailed;
    return false;
  }
  if (std::string why; tidy && !file.maykeepowner(why)) {  // nor is another owner's
    say(Failed::kOpen, {why});
    failed = kFileFailed;
    return false;
  }
  if (tidy && !file.watch()) {  // its writes might come at any moment, unseen
    say(Failed::kOpen, {heldforwritingreason()});
    failed = kFileFailed;
    return false;
  }
  if (tidy && dir == Lock::kHeld && removeleftovers(file.facts(), kExchange) && !file.retake()) {
    failed = fail(Failed::kOpen, kExchange, file);
    return false;
  }
  return true;
}

// The first bytes are looked at on the way for signs of a file that is no
// exchange file.
// A UTF-16 text has every other byte 00 and its characters in units the
// rewrite would cut apart: no rewrite of it can be read back by the host,
// so it is refused as an unreadable drawing is, before the work file.
bool scanexchange(InputFile& file, rwstate& st, Status& failed) {
  FirstBytes first(file);
  TextReader in(first);
  const bool sharp = scanheader(in, st);
  failed = kFileFailed;
  if (in.failed()) {
    fail(Failed::kRead, kExchange, file);
    return false;
  }
  if (first.utf16bom()) {
    say(Failed::kRead,
        {trf("{1}: it starts with a UTF-16 byte-order mark: it is no Shift-JIS exchange file, "
             "and nothing was changed",
             {kExchange})});
    return false;
  }
  if (first.nul()) {
    writereason(trf("{1}: NUL bytes in its first kilobyte: this may not be an exchange file",
                    {kExchange}));
  }
  if (!sharp) writereason(trf("{1}: no '#' line: this may not be an exchange file", {kExchange}));
  return true;
}

std::string suffixrefusal(std::string_view suffix) {
  if (suffix.find(':') != std::string_view::npos) {
    return tr("a ':' would name a stream inside a file on Windows, not a file of its own");
  }
  for (char c : suffix) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return tr("a control character has no place in a file's name");
    if (std::strchr("<>\"|?*", c) != nullptr) {
      return tr("Windows takes none of < > \" | ? * in a file's name");
    }
  }
  if (!suffix.empty() && (suffix.back() == '.' || suffix.back() == ' ')) {
    return tr("Windows drops a dot or a blank at the end of a name, which then names another file");
  }
  const std::string name = kExchange + std::string(suffix);
  if (name.size() > kLongestName) return tr("the name would be longer than 255 bytes");
  std::string lower = name;
  for (char& c : lower) c = asciilower(c);
  if (lower == kExchange || lower == kFallbackName || isprivatename(lower.c_str())) {
    return tr("the name is one that a run keeps for itself");
  }
  return {};
}

// GNU cp takes a suffix with a directory in it for none: so does a run,
// with either separator on every platform.
bool backupname(const Options& o, BackupAsked& asked, std::vector<std::string>& why) {
  asked = {};
  const char* control = o.hascontrol ? o.control.c_str() : std::getenv("VERSION_CONTROL");
  const bool fromoption = o.hascontrol;
  BackupKind kind = BackupKind::kExisting;
  if (control != nullptr && (fromoption || *control != '\0')) {
    const std::optional<BackupKind> named = backupkind(control);
    if (!named) {
      why.push_back(fromoption
                        ? trf("invalid argument '{1}' for '--backup'", {shownargument(control)})
                        : trf("invalid VERSION_CONTROL '{1}'", {shownargument(control)}));
      why.push_back(
          tr("the valid arguments are none, off, simple, never, numbered, t, existing and nil"));
      return false;
    }
    kind = *named;
  }
  if (kind == BackupKind::kNone) return true;
  std::string suffix = "~";
  if (const char* s = std::getenv("SIMPLE_BACKUP_SUFFIX"); s != nullptr && *s != '\0') {
    const std::string_view given = s;
    if (given.find_first_of("/\\") == std::string_view::npos) suffix = given;
  }
  // Refused whatever the kind: the same environment gives a simple
  // backup as soon as "existing" finds no numbered one.
  if (const std::string refusal = suffixrefusal(suffix); !refusal.empty()) {
    why.push_back(trf("SIMPLE_BACKUP_SUFFIX '{1}': {2}; nothing was changed",
                      {shownargument(suffix), refusal}));
    return false;
  }
  asked.kind = kind;
  asked.simple = kExchange + suffix;
  return true;
}

std::string backupnow(const BackupAsked& asked) {
  const std::uint64_t highest =
      asked.kind == BackupKind::kSimple ? 0 : highestnumbered(kExchange);
  if (asked.kind == BackupKind::kNumbered || highest > 0) {
    return std::string(kExchange) + ".~" + std::to_string(highest + 1) + "~";
  }
  return asked.simple;
}

bool checkbackupname(const InputFile& file, const std::string& backup) {
  std::string why;
  bool taken = false;
  if (canholdbackup(file, backup.c_str(), taken, why)) return true;
  say(Failed::kOpen, {trf("{1}: {2}; nothing was changed", {shownargument(backup), why})});
  return false;
}

void warnafterpass(const TextModeSource& text, bool anytext) {
  if (text.droppedafterctrlz()) {
    writereason(trf("{1}: a Ctrl-Z at byte {2} ends the drawing; what follows it is dropped",
                    {kExchange, std::to_string(text.rawend())}));
  }
  if (!anytext) writereason(trf("{1}: no text record: nothing to rewrite", {kExchange}));
}

}  // namespace quornel
