#include "driver/run.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bytes/textmode.h"
#include "driver/console.h"
#include "driver/dryrun.h"
#include "driver/files.h"
#include "driver/interrupt.h"
#include "driver/iothreads.h"
#include "driver/locale.h"
#include "driver/options.h"
#include "driver/steps.h"
#include "driver/threads.h"
#include "driver/translate.h"
#include "exchange/measure.h"
#include "parallel/rewrite.h"

namespace quornel {

namespace {

constexpr const char* kWork = "temp.txt";

// Nine blanks, three white stars (0x81 0x99 in Shift-JIS), two blanks, the
// title, two blanks, three stars and a blank. No line end: a message goes
// on the banner's line.
constexpr std::string_view kBanner =
    "         \x81\x99\x81\x99\x81\x99  Quornel  \x81\x99\x81\x99\x81\x99 ";

// The help, in the user's language. What matters most comes first: there
// is no undo, a dry run shows what a run would do, and no /s empties every
// text. The lines that differ by platform (the locale's, where to read
// more) come from the console layer.
std::string helptext() {
  std::string text = tr(
    "Usage: quornel [/s<text>] [/h<mode>] [-n] [-b]\n"
    "Gives every text record of jwc_temp.txt in the current directory one\n"
    "new text and moves its anchor so that the text keeps its place.\n"
    "A run cannot be undone: -n first shows what it would change, and -b\n"
    "keeps the drawing as it was as jwc_temp.txt~. Without /s every text\n"
    "becomes empty.\n"
    "\n"
    "  /s<text>        the new text (at most 256 bytes; none gives the empty\n"
    "                  text); a text with blanks is one argument: \"/sROOM 2\"\n"
    "  /h<mode>        0 keeps each text's start in place (the default),\n"
    "                  1 its middle, 2 its end\n"
    "  -n, --dry-run   shows what a run would change, and changes nothing\n"
    "  -b, --backup    keeps the drawing as it was as jwc_temp.txt~ (a second\n"
    "                  name for the old file, replacing an older backup)\n"
    "  /?, -h, --help  shows this help (so does /help)\n"
    "  --version       shows the version and the licence\n"
    "\n"
    "Environment:\n"
    "  QUORNEL_THREADS  threads of the rewrite, 1 to 64 (default: one for a\n"
    "                   drawing under 2 MiB, else up to 4, up to 8 for a\n"
    "                   drawing mostly of texts)\n"
    "  QUORNEL_IO_THREADS  1 reads ahead and writes behind on threads of\n"
    "                   their own, 0 never (default: with several threads)\n"
    "  QUORNEL_WAIT     seconds to wait for another run in this directory,\n"
    "                   0 to 3600 (default 60)\n"
    "  SIMPLE_BACKUP_SUFFIX  the ending of the backup's name (default ~)\n"
    "  QUORNEL_LANG=en  messages in English, whatever the system's language\n");
  text += platformhelp();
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
  rewriterecords(in, out, told, splitfor(threads.records, threads.textrecords));
  bool flushed = out.flush();
  flushed = behind.finish() && flushed;  // always: nothing may still be writing at the commit
  bool written = work.commit() && flushed;
  if (in.failed()) return fail("File not read\n", kExchange, file);
  if (!written) return fail("File not written\n", work.what(), work);
  warnafterpass(text, sawtext.load());
  return kReplaced;
}

// What a replacement that did not happen says, and its status.
Status notreplaced(Replaced how, const WorkFile& work, const char* backup) {
  const std::string why = reasonof(work);
  const bool kept = !work.kept().empty();
  switch (how) {
    case Replaced::kNoBackup:
      if (work.kept().empty()) {
        say("File not replaced\n",
            {trf("cannot keep the backup {1}: {2}; {3} stays as it is, and the new drawing "
                 "could not be kept",
                 {backup, why, kExchange})});
      } else {
        say("File not replaced\n",
            {trf("cannot keep the backup {1}: {2}; {3} stays as it is, and the new drawing is "
                 "in {4}",
                 {backup, why, kExchange, work.kept()})});
      }
      break;
    case Replaced::kChanged:
      say("File not replaced\n",
          {kept ? trf("{1} was replaced during the run and stays as it is; "
                      "the new drawing is in {2}", {kExchange, work.kept()})
                : trf("{1} was replaced during the run and stays as it is; "
                      "the new drawing could not be kept", {kExchange})});
      break;
    case Replaced::kAltered:
      say("File not replaced\n",
          {work.kept().empty()
               ? trf("{1} changed during the run (another program wrote to it) and stays as that "
                     "program left it; the new drawing could not be kept",
                     {kExchange})
               : trf("{1} changed during the run (another program wrote to it) and stays as that "
                     "program left it; the new drawing is in {2}",
                     {kExchange, work.kept()})});
      break;
    case Replaced::kOverrun:
      say("File not replaced\n", {trf("{1} was replaced again the moment this run had "
                                       "replaced it: the drawing there is not this run's",
                                       {kExchange})});
      break;
    default:
      say("File not replaced\n",
          {kept ? trf("cannot replace {1}: {2}; the new drawing is in {3}",
                      {kExchange, why, work.kept()})
                : trf("cannot replace {1}: {2}; the new drawing could not be kept",
                      {kExchange, why})});
      break;
  }
  return kNotReplaced;
}

// Both passes over the one open exchange file, and the replacement. The
// locks keep a second run in this directory waiting until this one is
// done; the work file removes itself on every way out but the replacement
// (and the failed replacement, which keeps it whole as "temp.txt").
Status runfiles(std::string_view ss, std::int16_t hii, const std::string* backup,
                Phase& phase) {
  DirectoryLock lock;
  InputFile file;
  if (Status failed = kFileFailed; !lockandopen(file, lock, true, failed)) return failed;
  if (backup != nullptr && !checkbackupname(*backup)) return kFileFailed;
  rwstate st;
  if (Status failed = kFileFailed; !scanexchange(file, st, failed)) return failed;
  const Replacement replacement{ss, measurereplacement(ss)};  // measured once
  if (!file.rewind()) return fail("File not read\n", kExchange, file);
  WorkFile work;
  if (!work.create(file, kWork)) return fail("File not open\n", work.what(), work);
  if (!work.unkept().empty()) {
    writereason(trf("warning: the file system did not let the new drawing keep the old one's {1}",
                    {work.unkept()}));
  }
  phase = Phase::kWriting;
  const Threads threads = runthreads(file.facts().size);
  if (Status s = rewrite({st, replacement, hii}, threads, file, work); s != kReplaced) {
    return s;
  }
  // What text mode left unread after a Ctrl-Z, so that the replacement can
  // tell a drawing read whole from one that grew or shrank meanwhile.
  if (!file.readtoend()) return fail("File not read\n", kExchange, file);
  file.close();
  const char* keep = backup != nullptr ? backup->c_str() : nullptr;
  const Replaced how = work.replace(kExchange, file, kWork, keep);
  if (work.unsynced()) {
    writereason(tr("warning: this directory cannot be opened to sync it: the new name may not "
                   "survive a power loss"));
  }
  return how == Replaced::kDone ? kReplaced : notreplaced(how, work, keep);
}

// Writes the banner, then, holding the current directory against a second
// run, rewrites "jwc_temp.txt" into a work file of its own and puts that in
// the exchange file's place. Returns kReplaced; or kFileFailed after the
// message (the drawing as it was, no work file left); or kNotReplaced after
// the message (the drawing as it stands, the complete new one in
// "temp.txt" where that name could be had). Every failure also gives its
// reason on standard error. With a `backup` name, the drawing as it was
// stays under it, or nothing is replaced.
Status rewritetexts(std::string_view ss, std::int16_t hii, const std::string* backup) {
  writebanner(kBanner);
  Phase phase = Phase::kReading;
  try {
    return runfiles(ss, hii, backup, phase);
  } catch (const std::system_error& e) {
    return exhausted(phase, e.code().value() > 0 ? e.code().value() : EAGAIN);
  } catch (const std::bad_alloc&) {
    return exhausted(phase, ENOMEM);
  } catch (const std::length_error&) {
    return exhausted(phase, ENOMEM);
  }
}

// The help or the version, which the caller asked for: unlike the banner,
// output that is lost is a failure (a full disk, a closed pipe; the
// latter without a word).
int printtext(std::string_view text) {
  std::string why;
  if (writelines(text, why)) return kReplaced;
  if (!why.empty()) writereason(trf("write error: {1}", {why}));  // none: a closed pipe
  return kFileFailed;
}

}  // namespace

int runcommand(int argc, const char* const* argv) {
  prepareprocess();  // before the first write: even the usage must not die of a closed pipe
  chooselanguage();
  Options o;
  std::string ss, backup;
  try {
    o = parseoptions(argc, argv);
    if (!o.unknown.empty()) {  // before anything is written or opened
      writereason(trf("unknown option '{1}'", {shownargument(o.unknown)}));
      writeerror(tr("Try 'quornel --help'."));
      return kUsage;
    }
    if (o.help) return printtext(helptext());
    if (o.version) return printtext(versiontext());
    for (const std::string& w : o.warnings) writereason(w);
    // Shift-JIS, no byte that would break the file, then at most 256 bytes.
    ss = fitreplacement(blankcontrols(sjisfromlocale(o.ss)));
    if (o.backup) backup = backupname();
  } catch (const std::bad_alloc&) {
    writebanner(kBanner);
    return exhausted(Phase::kReading, ENOMEM);  // no file touched yet
  }
  const std::string* keep = o.backup ? &backup : nullptr;
  if (o.dryrun) return dryrun(ss, o.hii, keep);  // a report for people: no banner
  return rewritetexts(ss, o.hii, keep);
}

}  // namespace quornel
