#include "driver/run/run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/textmode.h"
#include "driver/files/files.h"
#include "driver/process/interrupt.h"
#include "driver/run/dryrun.h"
#include "driver/run/options.h"
#include "driver/run/settings.h"
#include "driver/run/steps.h"
#include "driver/threads/iothreads.h"
#include "driver/threads/threads.h"
#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "exchange/measure.h"
#include "exchange/records.h"
#include "exchange/rewrite.h"
#include "parallel/parallel.h"
#include "parallel/pipeline.h"

namespace quornel {

namespace {

// Nine blanks, three white stars (0x81 0x99 in Shift-JIS), two blanks, the
// title, two blanks, three stars and a blank. No line end: a message goes
// on the banner's line.
constexpr std::string_view kBanner =
    "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";

// The help, in the user's language. What matters most comes first: there
// is no undo, a dry run shows what a run would do, and no /s empties every
// text. The options and variables come from their table (settings.h);
// where to read more, and whether the locale's variables count, from the
// console layer.
std::string helptext() {
  std::string text = tr(
    "Usage: quornel [/s<text>] [/h<mode>] [-n] [-b] [-v]\n"
    "Gives every text record of jwc_temp.txt in the current directory one\n"
    "new text and moves its anchor so that the text keeps its place.\n"
    "A run cannot be undone: -n first shows what it would change, and -b\n"
    "keeps the drawing as it was as jwc_temp.txt~. Without /s every text\n"
    "becomes empty.\n"
    "\n");
  text += settingshelp(Setting::Kind::kOption, true);
  text += tr("\nEnvironment:\n");
  text += settingshelp(Setting::Kind::kVariable, localevariables());
  text += tr(
    "\n"
    "Exit status: 0 replaced (or help, version, dry run), 1 a file could not\n"
    "be opened, read or written (or a dry run found that a run would fail),\n"
    "2 a usage error (nothing touched), 255 jwc_temp.txt could not be\n"
    "replaced (it is unchanged).\n"
    "\n");
  text += documentationhelp();
  return text;
}

// The version, and the copyright and licence in the user's language.
std::string versiontext() {
  return "quornel " QUORNEL_VERSION "\n" +
         std::string(tr(
             "Copyright (C) 2026 the Quornel developers\n"
             "This is free software under the MIT licence: you may use, copy, change\n"
             "and distribute it. There is NO WARRANTY, to the extent permitted by law.\n"));
}

// Whether the first `bytes` of the record section that `p` is about to
// rewrite are mostly texts. Nothing is consumed but, from its first record
// on, the white space that the pass would skip first.
bool mostlytextsahead(RecordPass& p, std::size_t bytes) {
  p.nextrecord();
  return mostlytexts(p.in().readahead(bytes));
}

// The record section as this run shares it out: with threads for the
// pipeline beside this one, the pipeline of chunks (pipeline.h); with more
// than one record thread, the block layer (parallel.h); both write the
// bytes the plain pass would. Else the plain pass, one record after
// another on this thread. Gives the count of text records rewritten.
std::uint64_t passrecords(TextReader& in, TextWriter& out, const Settings& settings,
                          const Threads& threads) {
  std::uint64_t texts = 0;
  rewritewith(in, out, settings, [&](RecordPass& p) {
    const TextLook look = [&p](std::size_t bytes) { return mostlytextsahead(p, bytes); };
    if (const int pipe = pipethreadsof(threads, look); pipe > 0) {
      chooselanguage();  // the locale is never set beside other threads (translate.h)
      Pipe line = kPipe;
      line.threads = pipe;
      rewritepipeline(p, line);
      texts = p.texts;
      return;
    }
    const int records = recordthreadsof(threads, kBlockBytes, look);
    if (records <= 1) {
      p.until(UINT64_MAX);
    } else {
      chooselanguage();  // the locale is never set beside other threads (translate.h)
      rewriteparallel(p, splitfor(records));
    }
    texts = p.texts;
  });
  return texts;
}

// The second pass, into the work file. With the I/O threads, the exchange
// file is read ahead, and put in text form, and the work file written
// behind, each on a thread of its own, so that this thread spends its time on the
// rewrite; with more than one record thread, or threads for the pipeline,
// the records are shared out (parallel.h, pipeline.h). (The header scan
// reads the plain file: it stops at the header's end.) True once the work file holds the whole new drawing, its
// text records counted in `texts`; false after the message.
bool writework(const Settings& settings, const Threads& threads, InputFile& file,
               WorkFile& work, std::uint64_t& texts) {
  const std::size_t ring = threads.io ? kIoBlocks : 0;  // none: no thread
  TextModeSource text(file);  // text mode on the reading thread: the reader's is then cheap
  ReadAheadSource ahead(text, kIoBlockBytes, ring);
  WriteBehindSink behind(work, kIoBlockBytes, ring);
  TextReader in(ahead);
  TextWriter out(behind);
  texts = passrecords(in, out, settings, threads);
  bool flushed = out.flush();
  flushed = behind.finish() && flushed;  // always: nothing may still be writing at the commit
  bool written = work.commit() && flushed;
  if (in.failed()) {
    fail(Failed::kRead, kExchange, file);
    return false;
  }
  if (!written) {
    fail(Failed::kWrite, work.what(), work);
    return false;
  }
  warnafterpass(text, texts > 0);  // the count is the plain pass's, however shared out
  return true;
}

// What a replacement that did not happen says, and its status.
Status notreplaced(Replaced how, const WorkFile& work, const char* backup) {
  const std::string why = reasonof(work);
  const bool kept = !work.kept().empty();
  switch (how) {
    case Replaced::kNoBackup:
      if (work.kept().empty()) {
        say(Failed::kReplace,
            {trf("cannot keep the backup {1}: {2}; {3} stays as it is, and the new drawing "
                 "could not be kept",
                 {shownargument(backup), why, kExchange})});
      } else {
        say(Failed::kReplace,
            {trf("cannot keep the backup {1}: {2}; {3} stays as it is, and the new drawing is "
                 "in {4}",
                 {shownargument(backup), why, kExchange, work.kept()})});
      }
      break;
    case Replaced::kChanged:
      say(Failed::kReplace,
          {kept ? trf("{1} was replaced during the run and stays as it is; "
                      "the new drawing is in {2}", {kExchange, work.kept()})
                : trf("{1} was replaced during the run and stays as it is; "
                      "the new drawing could not be kept", {kExchange})});
      break;
    case Replaced::kAltered:
      say(Failed::kReplace,
          {work.kept().empty()
               ? trf("{1} changed during the run (another program wrote to it) and stays as that "
                     "program left it; the new drawing could not be kept",
                     {kExchange})
               : trf("{1} changed during the run (another program wrote to it) and stays as that "
                     "program left it; the new drawing is in {2}",
                     {kExchange, work.kept()})});
      break;
    case Replaced::kOverrun:
      say(Failed::kReplace, {trf("{1} was replaced again the moment this run had "
                                       "replaced it: the drawing there is not this run's",
                                       {kExchange})});
      break;
    default:
      say(Failed::kReplace,
          {kept ? trf("cannot replace {1}: {2}; the new drawing is in {3}",
                      {kExchange, why, work.kept()})
                : trf("cannot replace {1}: {2}; the new drawing could not be kept",
                      {kExchange, why})});
      break;
  }
  return kNotReplaced;
}

// The work file, made in this directory beside the exchange file. True
// once it is open; false after the message.
bool creatework(const InputFile& file, WorkFile& work) {
  if (!work.create(file, kFallbackName)) {
    fail(Failed::kOpen, work.what(), work);
    return false;
  }
  if (!work.unkept().empty()) {
    writereason(trf("warning: the file system did not let the new drawing keep the old one's {1}",
                    {work.unkept()}));
  }
  return true;
}

// The record pass into the open work file, its text records counted in
// `texts`, then the replacement of the exchange file by it (and the
// backup's name where `backup` gives one).
Status writeandreplace(Drawing& d, WorkFile& work, std::int16_t mode, const char* backup,
                       std::uint64_t& texts) {
  const Threads threads = runthreads(d.file.facts().size);
  if (threads.io) chooselanguage();  // not beside other threads (translate.h)
  if (!writework({d.st, d.replacement, mode}, threads, d.file, work, texts)) return kFileFailed;
  // What text mode left unread after a Ctrl-Z, so that the replacement can
  // tell a drawing read whole from one that grew or shrank meanwhile.
  if (!d.file.readtoend()) return fail(Failed::kRead, kExchange, d.file);
  d.file.close();
  const Replaced how = work.replace(kExchange, d.file, kFallbackName, backup);
  if (work.unsynced()) {
    writereason(tr("warning: this directory cannot be opened to sync it: the new name may not "
                   "survive a power loss"));
  }
  return how == Replaced::kDone ? kSucceeded : notreplaced(how, work, backup);
}

// Both passes over the one open exchange file, and the replacement. The
// locks keep a second run in this directory waiting until this one is
// done; the work file removes itself on every way out but the replacement
// (and the failed replacement, which keeps it whole as "temp.txt"). Each
// step is guarded as what it does: running out of memory or threads while
// the drawing is read is a failed read; from the making of the work file
// on, a failed write. The backup asked for gets its name, into `backup`,
// once the directory is held; the text records are counted in `texts`.
Status runfiles(std::string_view text, std::int16_t mode, const BackupAsked* asked,
                std::string& backup, std::uint64_t& texts) {
  Drawing d;
  Status failed = kFileFailed;
  const auto backupfree = [&](InputFile& file) {
    if (asked == nullptr) return true;
    backup = backupnow(*asked);
    return checkbackupname(file, backup);
  };
  if (!guarded(Failed::kRead, [&] { return opendrawing(d, text, true, backupfree, failed); })) {
    return failed;
  }
  WorkFile work;
  if (!guarded(Failed::kWrite, [&] { return creatework(d.file, work); })) return kFileFailed;
  const char* keep = asked != nullptr ? backup.c_str() : nullptr;
  return guarded(Failed::kWrite, [&] { return writeandreplace(d, work, mode, keep, texts); });
}

// Holding the current directory against a second run, rewrites
// "jwc_temp.txt" into a work file of its own and puts that in the exchange
// file's place (the banner is out by then: runcommand()). Returns
// kSucceeded; or kFileFailed after the message (the drawing as it was, no
// work file left); or kNotReplaced after the message (the drawing as it
// stands, the complete new one in "temp.txt" where that name could be
// had). Every failure also gives its reason on standard error. With a
// `backup` asked for, the drawing as it was stays under its name, or
// nothing is replaced. When `verbose`, a run that replaced the drawing
// says on standard error how many text records it rewrote and which
// backup, if any, it kept.
Status rewritetexts(std::string_view ss, std::int16_t hii, const BackupAsked* backup,
                    bool verbose) {
  std::uint64_t texts = 0;
  std::string kept;  // the backup's name, numbered or simple, as the run chose it
  const Status status = runfiles(ss, hii, backup, kept, texts);
  if (status != kSucceeded || !verbose) return status;
  try {
    const unsigned long form = countform(texts);
    const std::string n = std::to_string(texts);
    writereason(backup != nullptr
                    ? trfn("{1} text record rewritten; the drawing as it was is kept as {2}",
                           "{1} text records rewritten; the drawing as it was is kept as {2}",
                           form, {n, kept})
                    : trfn("{1} text record rewritten; no backup kept",
                           "{1} text records rewritten; no backup kept", form, {n}));
  } catch (...) {
    // No memory for a word for people: the drawing is replaced all the same.
  }
  return status;
}

// The help or the version, which the caller asked for: unlike the banner,
// output that is lost is a failure (a full disk, a closed pipe; the
// latter without a word).
Status printtext(std::string_view text) {
  std::string why;
  if (writelines(text, why)) return kSucceeded;
  if (!why.empty()) writereason(trf("write error: {1}", {why}));  // none: a closed pipe
  return kFileFailed;
}

// Reads the command line into `o` and, for -b, the backup asked for into
// `backup`. Gives the status when the command ends there: a usage error
// (a CONTROL or a suffix the backup cannot take among them, before
// anything is opened), the help, the version.
std::optional<Status> readcommand(int argc, const char* const* argv, Options& o,
                                  BackupAsked& backup) {
  o = parseoptions(argc, argv);
  const bool asked = !o.unknown.empty() || o.help || o.version;
  std::vector<std::string> refused;  // why the backup asked for cannot be kept
  const bool unkeepable = !asked && o.backup && !backupname(o, backup, refused);
  if (asked || unkeepable) warnlanguage();  // a run says it after its banner
  if (!o.unknown.empty()) {  // before anything is written or opened
    writereason(trf("unknown option '{1}'", {shownargument(o.unknown)}));
    writeerror(tr("Try 'quornel --help'."));
    return kUsage;
  }
  if (o.help) return printtext(helptext());
  if (o.version) return printtext(versiontext());
  if (unkeepable) {
    for (const std::string& w : refused) writereason(w);
    return kUsage;
  }
  return std::nullopt;
}

// The replacement text of `o` as the drawing takes it, into `ss`, with
// the warnings about the command line: Shift-JIS, no byte that would break
// the file, then at most 256 bytes.
bool readtext(const Options& o, std::string& ss) {
  warnlanguage();
  for (const std::string& w : o.warnings) writereason(w);
  ss = fitreplacement(blankcontrols(sjisfromlocale(o.ss)));
  return true;
}

}  // namespace

int runcommand(int argc, const char* const* argv) {
  prepareprocess();  // before the first write: even the usage must not die of a closed pipe
  Options o;
  std::string ss;
  BackupAsked backup;
  // A run's banner comes first, before every warning and message: a
  // console that puts it at the top left then never writes it over a line
  // already shown. A dry run has none (nor has a command line not yet read
  // a run's), nor has the help, the version or a usage error.
  bool bannered = false;
  const auto banner = [&] {
    if (o.dryrun || bannered) return;
    bannered = true;
    writebanner(kBanner);
  };
  // No file is touched yet.
  if (const std::optional<Status> done =
          guarded(Failed::kRead, [&] { return readcommand(argc, argv, o, backup); }, banner)) {
    return *done;
  }
  banner();
  if (!guarded(Failed::kRead, [&] { return readtext(o, ss); }, banner)) {
    return kFileFailed;
  }
  const BackupAsked* keep = backup.kind != BackupKind::kNone ? &backup : nullptr;
  if (o.dryrun) return dryrun(ss, o.hii, keep);  // a report for people: no banner
  return rewritetexts(ss, o.hii, keep, o.verbose);
}

}  // namespace quornel
