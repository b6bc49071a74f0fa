#include "exchange/report.h"

#include <algorithm>

#include "bytes/numbers.h"
#include "exchange/format.h"
#include "exchange/rewrite.h"

namespace quornel {

namespace {

// Keeps the last bytes written, enough for any text record's line: its
// token, four numbers, at most 256 bytes of text and the line end.
class TailSink final : public ByteSink {
 public:
  static constexpr std::size_t kKept = 16 << 10;
  bool write(const char* buf, std::size_t n) override {
    if (n >= kKept) {
      tail_.assign(buf + n - kKept, kKept);
      return true;
    }
    tail_.append(buf, n);
    if (tail_.size() > 2 * kKept) tail_.erase(0, tail_.size() - kKept);
    return true;
  }
  // The last `n` bytes, or all there are.
  std::string_view last(std::uint64_t n) const {
    std::string_view t = tail_;
    return t.substr(t.size() - static_cast<std::size_t>(std::min<std::uint64_t>(n, t.size())));
  }

 private:
  std::string tail_;
};

std::string number(float v) {
  char buf[kNumberChars];
  return {buf, formatenumber(static_cast<double>(v), buf)};
}

// The hook: the old text where the pass is about to read it, and each
// text record's line from the output just written.
class Reporter final : public RecordHook {
 public:
  Reporter(RecordPass& pass, TailSink& tail, ChangeSink& to) : pass_(pass), tail_(tail), to_(to) {}

  // The rest R of the line is a blank, a double quote, the old text and
  // the line end (see measureold()).
  void oldtext(TextReader& in) override {
    const std::string_view r = in.readahead(kOldHead + 3);
    const std::size_t nl = r.find('\n');
    const std::string_view line = r.substr(0, nl);
    head_.assign(line.substr(std::min<std::size_t>(2, line.size()), kOldHead));
    cut_ = nl == std::string_view::npos && r.size() > kOldHead + 2;
  }

  void done(const RecordDone& r) override {
    if (!r.text) {
      ++counts.others;
      return;
    }
    ++counts.texts;
    pass_.out().flush();  // the line into the tail
    const WrittenText w = writtentext(tail_.last(r.to - r.from));
    TextChange c;
    c.line = line_;
    c.tok = w.tok;
    c.newx = w.x;
    c.newy = w.y;
    c.newtext = w.text;
    c.oldx = number(pass_.values.v(0));
    c.oldy = number(pass_.values.v(1));
    c.oldtext = head_;
    c.oldcut = cut_;
    to_.text(c);
  }

  std::uint64_t line_ = 0;  // the line of the record's token, set before it
  PassCounts counts;

 private:
  RecordPass& pass_;
  TailSink& tail_;
  ChangeSink& to_;
  std::string head_;
  bool cut_ = false;
};

}  // namespace

PassCounts reportrecords(TextReader& in, const Settings& settings, ChangeSink& to) {
  in.countlines();
  TailSink tail;
  TextWriter out(tail);
  PassCounts counts;
  rewritewith(in, out, settings, [&](RecordPass& p) {
    Reporter reporter(p, tail, to);
    p.hook = &reporter;
    // RecordPass::until(), with the line of each record's token taken first.
    for (;;) {
      p.nextrecord();
      reporter.line_ = in.line();
      if (!p.record()) break;
    }
    p.hook = nullptr;
    counts = reporter.counts;
  });
  out.flush();
  counts.written = out.written();
  return counts;
}

}  // namespace quornel
