#include "driver/run.h"

#include "driver/console.h"
#include "driver/files.h"
#include "driver/options.h"
#include "driver/blockqueue.h"
#include "driver/threads.h"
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
    "Usage: quornel [/s<text>] [/h<mode>]\n"
    "Gives every text record of jwc_temp.txt in the current directory one\n"
    "new text and moves its anchor so that the text keeps its place.\n"
    "  /s<text>  the new text (at most 256 bytes; none gives the empty text)\n"
    "  /h<mode>  0 keeps each text's start in place (the default),\n"
    "            1 its middle, 2 its end\n"
    "Exit status: 0 replaced, 1 a file could not be opened, read or written,\n"
    "255 jwc_temp.txt could not be replaced (it is unchanged).\n";

Status fail(std::string_view message) {
  writeconsole(message);
  return kFileFailed;
}

// The first pass: the header's tables and current values.
Status scan(rwstate& st) {
  InputFile file;
  if (!file.open(kExchange)) return fail("File not open\n");
  TextReader in(file);
  scanheader(in, st);
  return in.failed() ? fail("File not read\n") : kReplaced;
}

// The second pass, into "temp.txt". Whatever goes wrong, no incomplete
// "temp.txt" is left behind to be taken for a drawing. With more than one
// thread, the exchange file is read ahead, and put in text form, and
// "temp.txt" written behind, each on a thread of its own, so that this
// thread spends its time on the rewrite. (The header scan reads the plain
// file: it stops at the header's end.)
Status rewrite(const Settings& settings, int threads) {
  InputFile file;
  if (!file.open(kExchange)) return fail("File not open\n");
  OutputFile work;
  if (!work.create(kWork)) return fail("File not open\n");
  const std::size_t ring = threads > 1 ? ReadAheadSource::kBlocks : 0;  // none: no thread
  TextModeSource text(file);  // text mode on the reading thread: the reader's is then cheap
  ReadAheadSource ahead(text, ReadAheadSource::kBlockSize, ring);
  WriteBehindSink behind(work, WriteBehindSink::kBlockSize, ring);
  TextReader in(ahead);
  TextWriter out(behind);
  rewriterecords(in, out, settings, splitfor(threads));
  bool flushed = out.flush();
  flushed = behind.finish() && flushed;  // always: nothing may still be writing at the commit
  bool written = work.commit() && flushed;  // closed either way, so it can be removed
  if (in.failed() || !written) {
    removefile(kWork);
    return fail(in.failed() ? "File not read\n" : "File not written\n");
  }
  return kReplaced;
}

}  // namespace

Status rewritetexts(std::string_view ss, std::int16_t hii) {
  cursorhome();
  writeconsole(kBanner);
  rwstate st;
  if (Status s = scan(st); s != kReplaced) return s;
  const Replacement replacement{ss, measurereplacement(ss)};  // measured once
  return rewrite({st, replacement, hii}, runthreads());
}

Status replaceexchange() {
  if (replacefile(kWork, kExchange)) return kReplaced;
  writeconsole("File not replaced\n");
  return kNotReplaced;
}

int runcommand(int argc, const char* const* argv) {
  Options o = parseoptions(argc, argv);
  if (o.help) {
    writeconsole(kUsage);
    return 0;
  }
  if (Status s = rewritetexts(o.ss, o.hii); s != kReplaced) return s;
  return replaceexchange();
}

}  // namespace quornel
