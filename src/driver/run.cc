#include "driver/run.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "driver/console.h"
#include "driver/files.h"
#include "driver/interrupt.h"
#include "driver/locale.h"
#include "driver/options.h"
#include "driver/iothreads.h"
#include "driver/threads.h"
#include "driver/wait.h"
#include "exchange/header.h"
#include "exchange/inspect.h"
#include "exchange/measure.h"
#include "exchange/report.h"
#include "exchange/rewrite.h"
#include "exchange/textmode.h"
#include "text/sjis.h"

namespace quornel {

namespace {

constexpr const char* kExchange = "jwc_temp.txt";  // written and read back by the host
constexpr const char* kWork = "temp.txt";

// Nine blanks, three white stars (0x81 0x99 in Shift-JIS), two blanks, the
// title, two blanks, three stars and a blank. No line end: a message goes
// on the banner's line.
constexpr std::string_view kBanner =
    "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";

constexpr std::string_view kHelp =
    "Usage: quornel [/s<text>] [/h<mode>] [-n]\n"
    "Gives every text record of jwc_temp.txt in the current directory one\n"
    "new text and moves its anchor so that the text keeps its place.\n"
    "\n"
    "  /s<text>        the new text (at most 256 bytes; none gives the empty\n"
    "                  text); a text with blanks is one argument: \"/sROOM 2\"\n"
    "  /h<mode>        0 keeps each text's start in place (the default),\n"
    "                  1 its middle, 2 its end\n"
    "  -n, --dry-run   shows what a run would change, and changes nothing\n"
    "  /?, -h, --help  shows this help\n"
    "  --version       shows the version and the licence\n"
    "\n"
    "Environment:\n"
    "  QUORNEL_THREADS  threads of the rewrite, 1 to 64 (default: up to 4)\n"
    "  QUORNEL_IO_THREADS  1 reads ahead and writes behind on threads of\n"
    "                   their own, 0 never (default: with several threads)\n"
    "  QUORNEL_WAIT     seconds to wait for another run in this directory,\n"
    "                   0 to 3600 (default 60)\n"
    "  LC_ALL, LC_CTYPE, LANG  the locale: under a UTF-8 locale the /s text\n"
    "                   is converted to Shift-JIS\n"
    "\n"
    "Exit status: 0 replaced (or help, version, dry run), 1 a file could not\n"
    "be opened, read or written, 2 a usage error (nothing touched),\n"
    "255 jwc_temp.txt could not be replaced (it is unchanged).\n"
    "\n"
    "Full documentation: man quornel\n";

constexpr std::string_view kVersion =
    "quornel " QUORNEL_VERSION "\n"
    "Copyright (C) 2026 the Quornel developers\n"
    "This is free software under the MIT licence: you may use, copy, change\n"
    "and distribute it. There is NO WARRANTY, to the extent permitted by law.\n";

// The message for the host on standard output, and the reason for people
// on standard error, put together from `pieces`. Building the reason may
// itself run out of memory: the message, which needs none, goes out first,
// and a reason that cannot be built is left out.
void say(std::string_view message, std::initializer_list<std::string_view> pieces) {
  writeconsole(message);
  try {
    std::string line;
    for (std::string_view p : pieces) line += p;
    writereason(line);
  } catch (...) {
    // No memory even for one line: the message has said what failed.
  }
}

// The system's words for a failure of `f`, or none when even they cannot
// be had.
template <class File>
std::string reasonof(const File& f) noexcept {
  try {
    return f.reason();
  } catch (...) {
    return {};
  }
}

template <class File>
Status fail(std::string_view message, std::string_view who, const File& f) {
  const std::string why = reasonof(f);
  say(message, {who, ": ", why});
  return kFileFailed;
}

// The header scan, the first pass, with a look at the first bytes for
// signs of a file that is no exchange file. Returns false on a read error.
bool scanexchange(InputFile& file, rwstate& st) {
  FirstBytes first(file);
  TextReader in(first);
  const bool sharp = scanheader(in, st);
  if (in.failed()) return false;
  const std::string name = kExchange;
  if (first.utf16bom()) {
    writereason(name + ": it starts with a UTF-16 byte-order mark: this is no Shift-JIS exchange file");
  }
  if (first.nul()) {
    writereason(name + ": NUL bytes in its first kilobyte: this may not be an exchange file");
  }
  if (!sharp) writereason(name + ": no '#' line: this may not be an exchange file");
  return true;
}

// What the record pass met that is worth a word: the bytes after a Ctrl-Z,
// which text mode drops, and a drawing with no text record to rewrite.
void warnafterpass(const TextModeSource& text, bool sawtext) {
  const std::string name = kExchange;
  if (text.droppedafterctrlz()) {
    writereason(name + ": a Ctrl-Z at byte " + std::to_string(text.rawend()) +
                " ends the drawing; what follows it is dropped");
  }
  if (!sawtext) writereason(name + ": no text record: nothing to rewrite");
}

// The second pass, into the work file. With the I/O threads, the exchange
// file is read ahead, and put in text form, and the work file written
// behind, each on a thread of its own, so that this thread spends its time on the
// rewrite; with more than one record thread, the records are shared out
// (parallel.h). (The header scan reads the plain file: it stops at the
// header's end.)
Status rewrite(const Settings& settings, const Threads& threads, InputFile& file,
               WorkFile& work) {
  const std::size_t ring = threads.io ? kIoBlocks : 0;  // none: no thread
  TextModeSource text(file);  // text mode on the reading thread: the reader's is then cheap
  ReadAheadSource ahead(text, kIoBlockBytes, ring);
  WriteBehindSink behind(work, kIoBlockBytes, ring);
  TextReader in(ahead);
  TextWriter out(behind);
  std::atomic<bool> sawtext{false};
  Settings told = settings;
  told.sawtext = &sawtext;
  rewriterecords(in, out, told, splitfor(threads.records));
  bool flushed = out.flush();
  flushed = behind.finish() && flushed;  // always: nothing may still be writing at the commit
  bool written = work.commit() && flushed;
  if (in.failed()) return fail("File not read\n", kExchange, file);
  if (!written) return fail("File not written\n", work.what(), work);
  warnafterpass(text, sawtext.load());
  return kReplaced;
}

// Where a run stands, for the message of a failure that any step can meet
// (memory, threads): before the work file is written it is a failed read.
enum class Phase { kReading, kWriting };

// Another run kept the directory for as long as this one waits.
Status gaveup(const Patience& patience) {
  const std::string waited = std::to_string(patience.seconds());
  if (patience.seconds() == 0) {
    say("File not open\n", {"another quornel is running in this directory; QUORNEL_WAIT=0 "
                            "does not wait for it, and nothing was changed"});
  } else {
    say("File not open\n", {"another quornel has kept this directory for ", waited,
                            " s (QUORNEL_WAIT); nothing was changed"});
  }
  return kFileFailed;
}

// Opens the exchange file and locks it. A run that waited on the file may
// find another under the name once it has the lock (the drawing the run
// before it left): then the name's file is opened and locked in turn.
bool openlocked(InputFile& file, Patience& patience, Lock& own, Status& failed) {
  constexpr int kTries = 100;  // then the check at the replacement decides
  for (int tried = 1;; ++tried) {
    if (!file.open(kExchange)) {
      failed = fail("File not open\n", kExchange, file);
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

// One run at a time in a directory: the directory's lock where it can be
// had, and the exchange file's own where the platform has one, so that a
// run that cannot lock the directory is still kept apart from every other.
// Leftovers of killed runs go, when `tidy`, once this run holds the
// directory and the exchange file's lock where there is one: no other run
// is then part way. (A dry run leaves them: it changes nothing.)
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
    writereason("warning: neither this directory nor jwc_temp.txt can be locked here; "
                "a second run at the same time is not kept out");
  }
  if (tidy && dir == Lock::kHeld) removeleftovers(file.facts());
  return true;
}

// What a replacement that did not happen says, and its status.
Status notreplaced(Replaced how, const WorkFile& work) {
  const std::string why = reasonof(work);
  const std::string where = work.kept().empty()
                                ? std::string("; the new drawing could not be kept")
                                : "; the new drawing is in " + work.kept();
  switch (how) {
    case Replaced::kChanged:
      say("File not replaced\n",
          {kExchange, " was replaced during the run and stays as it is", where});
      break;
    case Replaced::kOverrun:
      say("File not replaced\n", {kExchange, " was replaced again the moment this run had "
                                              "replaced it: the drawing there is not this run's"});
      break;
    default:
      say("File not replaced\n", {"cannot replace ", kExchange, ": ", why, where});
      break;
  }
  return kNotReplaced;
}

// Both passes over the one open exchange file, and the replacement. The
// locks keep a second run in this directory waiting until this one is
// done; the work file removes itself on every way out but the replacement
// (and the failed replacement, which keeps it whole as "temp.txt").
Status runfiles(std::string_view ss, std::int16_t hii, Phase& phase) {
  DirectoryLock lock;
  InputFile file;
  if (Status failed = kFileFailed; !lockandopen(file, lock, true, failed)) return failed;
  rwstate st;
  if (!scanexchange(file, st)) return fail("File not read\n", kExchange, file);
  const Replacement replacement{ss, measurereplacement(ss)};  // measured once
  if (!file.rewind()) return fail("File not read\n", kExchange, file);
  WorkFile work;
  if (!work.create(file, kWork)) return fail("File not open\n", work.what(), work);
  phase = Phase::kWriting;
  if (Status s = rewrite({st, replacement, hii}, runthreads(), file, work); s != kReplaced) {
    return s;
  }
  file.close();
  const Replaced how = work.replace(kExchange, file.facts(), kWork);
  return how == Replaced::kDone ? kReplaced : notreplaced(how, work);
}

// Out of memory, or no thread to be had: by then every file of the run is
// closed and the work file removed.
Status exhausted(Phase phase, int error) {
  say(phase == Phase::kReading ? "File not read\n" : "File not written\n", {std::strerror(error)});
  return kFileFailed;
}

// ---------------------------------------------------------------------------
// The dry run: the lock, both passes as a run makes them, and a report on
// standard output in place of "temp.txt". Nothing is written, renamed or
// created.

// The characters of a text that a report line shows at most.
constexpr std::size_t kShownChars = 40;

// The report, gathered and written in large pieces. Texts are shown as
// their Shift-JIS bytes, or in the locale's encoding on a UTF-8 terminal
// as the banner is; control bytes as \xHH, so that no text can move the
// terminal's cursor; a text of more than 40 characters cut with "...".
class Printer final : public ChangeSink {
 public:
  explicit Printer(bool convert) : convert_(convert) {}

  void text(const TextChange& c) override {
    line("line " + std::to_string(c.line) + ": " + std::string(c.tok) + " (" + c.oldx + ", " +
         c.oldy + ") -> (" + std::string(c.newx) + ", " + std::string(c.newy) + ") \"" +
         shown(c.oldtext, c.oldcut) + "\" -> \"" + shown(c.newtext, false) + "\"");
  }
  void line(std::string_view l) {
    buf_.append(l).push_back('\n');
    if (buf_.size() >= (1 << 16)) flush();
  }
  // Writes what is gathered; false once a write has failed.
  bool flush() {
    if (!failed_ && !buf_.empty()) failed_ = !writelines(buf_, why_);
    buf_.clear();
    return !failed_;
  }
  const std::string& why() const { return why_; }

 private:
  std::string shown(std::string_view sjis, bool cut) const {
    std::size_t at = 0, chars = 0;
    for (; at < sjis.size() && chars < kShownChars; ++chars) {
      at += isleadbyte(static_cast<unsigned char>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    }
    const std::string head(sjis.substr(0, at));
    std::string out = shownargument(convert_ ? sjisforterminal(head, '?') : head);
    if (cut || at < sjis.size()) out += "...";
    return out;
  }

  bool convert_;
  bool failed_ = false;
  std::string buf_, why_;
};

std::string count(std::uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string summary(const PassCounts& n, std::uint64_t read) {
  return count(n.texts, "text record") + ", " + count(n.others, "other record") + ", " +
         count(read, "byte") + "; a run would write " + count(n.written, "byte") +
         " (dry run: nothing was changed)";
}

Status dryrunfiles(std::string_view ss, std::int16_t hii) {
  DirectoryLock lock;
  InputFile file;
  if (Status failed = kFileFailed; !lockandopen(file, lock, false, failed)) return failed;
  rwstate st;
  if (!scanexchange(file, st)) return fail("File not read\n", kExchange, file);
  const Replacement replacement{ss, measurereplacement(ss)};
  if (!file.rewind()) return fail("File not read\n", kExchange, file);
  TextModeSource text(file);
  TextReader in(text);
  Printer printer(outputisterminal() && utf8locale());
  const PassCounts n = reportrecords(in, {st, replacement, hii}, printer);
  if (in.failed()) return fail("File not read\n", kExchange, file);
  warnafterpass(text, n.texts > 0);
  printer.line(summary(n, text.rawend()));
  if (printer.flush()) return kReplaced;
  writereason("write error: " + printer.why());
  return kFileFailed;
}

Status dryrun(std::string_view ss, std::int16_t hii) {
  try {
    return dryrunfiles(ss, hii);
  } catch (const std::bad_alloc&) {
    return exhausted(Phase::kReading, ENOMEM);
  } catch (const std::length_error&) {
    return exhausted(Phase::kReading, ENOMEM);
  }
}

// Writes the banner, then, holding the current directory against a second
// run, rewrites "jwc_temp.txt" into "temp.txt" and puts it in the exchange
// file's place. Returns kReplaced; or kFileFailed after the message (the
// drawing as it was, no "temp.txt" left); or kNotReplaced after the
// message (the drawing as it was, the complete "temp.txt" beside it).
// Every failure also gives its reason on standard error.
Status rewritetexts(std::string_view ss, std::int16_t hii) {
  writebanner(kBanner);
  Phase phase = Phase::kReading;
  try {
    return runfiles(ss, hii, phase);
  } catch (const std::system_error& e) {
    return exhausted(phase, e.code().value() > 0 ? e.code().value() : EAGAIN);
  } catch (const std::bad_alloc&) {
    return exhausted(phase, ENOMEM);
  } catch (const std::length_error&) {
    return exhausted(phase, ENOMEM);
  }
}

// The help or the version, which the caller asked for: unlike the banner,
// output that is lost is a failure (a full disk, a closed pipe).
int printtext(std::string_view text) {
  std::string why;
  if (writelines(text, why)) return kReplaced;
  writereason("write error: " + why);
  return kFileFailed;
}

}  // namespace

int runcommand(int argc, const char* const* argv) {
  prepareprocess();  // before the first write: even the usage must not die of a closed pipe
  Options o;
  std::string ss;
  try {
    o = parseoptions(argc, argv);
    if (!o.unknown.empty()) {  // before anything is written or opened
      writereason("unknown option '" + shownargument(o.unknown) + "'");
      writeerror("Try 'quornel --help'.");
      return kUsage;
    }
    if (o.help) return printtext(kHelp);
    if (o.version) return printtext(kVersion);
    for (const std::string& w : o.warnings) writereason(w);
    // Shift-JIS, no byte that would break the file, then at most 256 bytes.
    ss = fitreplacement(blankcontrols(sjisfromlocale(o.ss)));
  } catch (const std::bad_alloc&) {
    writebanner(kBanner);
    return exhausted(Phase::kReading, ENOMEM);  // no file touched yet
  }
  if (o.dryrun) return dryrun(ss, o.hii);  // a report for people: no banner
  return rewritetexts(ss, o.hii);
}

}  // namespace quornel
