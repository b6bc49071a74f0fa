#include "driver/run.h"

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
#include "driver/blockqueue.h"
#include "driver/threads.h"
#include "driver/wait.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/rewrite.h"
#include "exchange/textmode.h"

namespace quornel {

namespace {

constexpr const char* kExchange = "jwc_temp.txt";  // written and read back by the host
constexpr const char* kWork = "temp.txt";

// Nine blanks, three white stars (0x81 0x99 in Shift-JIS), two blanks, the
// title, two blanks, three stars and a blank. No line end: a message goes
// on the banner's line.
constexpr std::string_view kBanner =
    "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";

constexpr std::string_view kUsage =
    "Usage: quornel [/s<text>] [/h<mode>]   (or /?, -h, --help; --version)\n"
    "Gives every text record of jwc_temp.txt in the current directory one\n"
    "new text and moves its anchor so that the text keeps its place.\n"
    "  /s<text>  the new text (at most 256 bytes; none gives the empty text)\n"
    "  /h<mode>  0 keeps each text's start in place (the default),\n"
    "            1 its middle, 2 its end\n"
    "Exit status: 0 replaced, 1 a file could not be opened, read or written,\n"
    "255 jwc_temp.txt could not be replaced (it is unchanged).\n";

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

// The second pass, into the work file. With more than one thread, the
// exchange file is read ahead, and put in text form, and the work file
// written behind, each on a thread of its own, so that this thread spends
// its time on the rewrite. (The header scan reads the plain file: it stops
// at the header's end.)
Status rewrite(const Settings& settings, int threads, InputFile& file, WorkFile& work) {
  const std::size_t ring = threads > 1 ? ReadAheadSource::kBlocks : 0;  // none: no thread
  TextModeSource text(file);  // text mode on the reading thread: the reader's is then cheap
  ReadAheadSource ahead(text, ReadAheadSource::kBlockSize, ring);
  WriteBehindSink behind(work, WriteBehindSink::kBlockSize, ring);
  TextReader in(ahead);
  TextWriter out(behind);
  rewriterecords(in, out, settings, splitfor(threads));
  bool flushed = out.flush();
  flushed = behind.finish() && flushed;  // always: nothing may still be writing at the commit
  bool written = work.commit() && flushed;
  if (in.failed()) return fail("File not read\n", kExchange, file);
  if (!written) return fail("File not written\n", work.what(), work);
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
// Leftovers of killed runs go once this run holds the directory and the
// exchange file's lock where there is one: no other run is then part way.
bool lockandopen(InputFile& file, DirectoryLock& lock, Status& failed) {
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
  if (dir == Lock::kHeld) removeleftovers(file.facts());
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
  if (Status failed = kFileFailed; !lockandopen(file, lock, failed)) return failed;
  rwstate st;
  {
    TextReader in(file);
    scanheader(in, st);
    if (in.failed()) return fail("File not read\n", kExchange, file);
  }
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

}  // namespace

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

int runcommand(int argc, const char* const* argv) {
  prepareprocess();  // before the first write: even the usage must not die of a closed pipe
  Options o;
  std::string ss;
  try {
    o = parseoptions(argc, argv);
    ss = fitreplacement(sjisfromlocale(o.ss));  // Shift-JIS, then at most 256 bytes
  } catch (const std::bad_alloc&) {
    writebanner(kBanner);
    return exhausted(Phase::kReading, ENOMEM);  // no file touched yet
  }
  if (o.help) {
    writeconsole(kUsage);
    return 0;
  }
  if (o.version) {
    writeconsole("quornel " QUORNEL_VERSION "\n");
    return 0;
  }
  return rewritetexts(ss, o.hii);
}

}  // namespace quornel
