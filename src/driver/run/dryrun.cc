#include "driver/run/dryrun.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "bytes/textmode.h"
#include "driver/files/files.h"
#include "driver/run/options.h"
#include "driver/run/steps.h"
#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "exchange/measure.h"
#include "exchange/report.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// The characters of a text that a report line shows at most.
constexpr std::size_t kShownChars = 40;

// The report, gathered and written in large pieces. Texts are shown in
// the locale's encoding, as its words are (UTF-8, EUC-JP, ..., on a
// terminal or in a pipe to a pager alike; as their Shift-JIS bytes under a
// Shift-JIS or the C locale, and on Windows, whose code page is the
// drawing's); control bytes as \xHH, so
// that no text can move the terminal's cursor; a text of more than 40
// characters cut with "...".
class Printer final : public ChangeSink {
 public:
  explicit Printer(bool convert)
      : convert_(convert),
        // Translated once: the sentence of every line of the report.
        // TRANSLATORS: a line of the dry run: {1} the line in the file, {2}
        // the record's token, the old anchor {3}, {4} and the new {5}, {6},
        // the old text {7} and the new {8}. Keep "->" and the quotes.
        form_(tr("line {1}: {2} ({3}, {4}) -> ({5}, {6}) \"{7}\" -> \"{8}\"")) {}

  void text(const TextChange& c) override {
    line(fillpieces(form_, {std::to_string(c.line), c.tok, c.oldx, c.oldy, c.newx, c.newy,
                            shown(c.oldtext, c.oldcut), shown(c.newtext, false)}));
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
    std::string out = showncontrols(convert_ ? sjisforterminal(head, '?') : head);
    if (cut || at < sjis.size()) out += "...";
    return out;
  }

  bool convert_;
  const char* form_;
  bool failed_ = false;
  std::string buf_, why_;
};

// What a run needs that can be tried without changing anything but a
// file of its own, in a run's order: the right to write the drawing, its
// owner and group for the new one, no other program that has it open for
// writing, a name the backup may take, a work file in this directory (made
// as a run makes it, removed when it goes), and the right to replace the
// drawing. Says the first that fails, and gives false; else the
// line of the report that says what -b would keep, in `kept`.
bool runwouldwork(InputFile& file, const std::string* backup, std::string& kept) {
  if (!file.maywrite()) {  // as a run refuses it, before anything
    writereason(trf("a run would fail: {1}: {2}", {kExchange, reasonof(file)}));
    return false;
  }
  if (std::string why; !file.maykeepowner(why)) {
    writereason(trf("a run would fail: {1}", {why}));
    return false;
  }
  if (!file.watch()) {
    writereason(trf("a run would fail: {1}", {heldforwritingreason()}));
    return false;
  }
  // The backup before the work file, as a run asks for it before it makes
  // one (and a drawing that is not this user's in a sticky directory fails
  // there).
  std::string why;
  bool taken = false;
  if (backup != nullptr && !canholdbackup(file, backup->c_str(), taken, why)) {
    writereason(trf("a run would fail: {1}: {2}", {shownargument(*backup), why}));
    return false;
  }
  {
    WorkFile work;
    if (!work.create(file, kFallbackName)) {
      writereason(trf("a run would fail: {1}: {2}", {work.what(), reasonof(work)}));
      return false;
    }
  }
  if (!file.replaceable()) {
    writereason(trf("a run would fail: cannot replace {1}: {2}", {kExchange, reasonof(file)}));
    return false;
  }
  if (backup == nullptr) return true;
  kept = taken ? trf("-b: a run would keep {1} as it is now as {2}, in place of what is there "
                     "now",
                     {kExchange, shownargument(*backup)})
               : trf("-b: a run would keep {1} as it is now as {2}",
                     {kExchange, shownargument(*backup)});
  return true;
}

std::string summary(const PassCounts& n, std::uint64_t read) {
  const std::string texts = std::to_string(n.texts), others = std::to_string(n.others);
  const std::string bytes = std::to_string(read), written = std::to_string(n.written);
  return trf("{1}, {2}, {3}; a run would write {4} (dry run: nothing was changed)",
             {trfn("{1} text record", "{1} text records", countform(n.texts), {texts}),
              trfn("{1} other record", "{1} other records", countform(n.others), {others}),
              trfn("{1} byte", "{1} bytes", countform(read), {bytes}),
              trfn("{1} byte", "{1} bytes", countform(n.written), {written})});
}

// The steps before the record pass as a run takes them, but the locks
// shared with other dry runs and what a run needs tried in place of its
// own checks; the record pass into the report, without the work file.
Status dryrunfiles(std::string_view text, std::int16_t mode, const BackupAsked* asked) {
  Drawing d(Share::kShared);
  std::string kept, backup;
  const auto wouldwork = [&](InputFile& file) {
    if (asked != nullptr) backup = backupnow(*asked);  // as a run chooses it, under the lock
    return runwouldwork(file, asked != nullptr ? &backup : nullptr, kept);
  };
  if (Status failed = kFileFailed; !opendrawing(d, text, false, wouldwork, failed)) return failed;
  TextModeSource plain(d.file);
  TextReader in(plain);
  Printer printer(localeconverts());
  const PassCounts n = reportrecords(in, {d.st, d.replacement, mode}, printer);
  if (in.failed()) return fail(Failed::kRead, kExchange, d.file);
  warnafterpass(plain, n.texts > 0);
  printer.line(summary(n, plain.rawend()));
  if (!kept.empty()) printer.line(kept);
  std::string why;
  const bool room = roomfor(n.written, why);
  if (printer.flush()) {
    if (room) return kSucceeded;
    // The run would fail as it writes: said after the report, which shows
    // what it would have written.
    writereason(trf("a run would fail: {1}: {2}", {tr("work file"), why}));
    return kFileFailed;
  }
  // None: a closed pipe, which ends the report without a word.
  if (!printer.why().empty()) writereason(trf("write error: {1}", {printer.why()}));
  return kFileFailed;
}

}  // namespace

// Running out of memory anywhere in a dry run is a failed read: it writes
// no file.
Status dryrun(std::string_view text, std::int16_t mode, const BackupAsked* backup) {
  return guarded(Failed::kRead, [&] { return dryrunfiles(text, mode, backup); });
}

}  // namespace quornel
