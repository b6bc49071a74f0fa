#include "exchange/parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/scan.h"
#include "exchange/workers.h"

namespace quornel {

namespace {

// Values as a stretch knows them: a value from before the stretch is
// taken as a guess and is not known; it becomes known where the stretch
// sets it. `known` holds kSets bits.
struct Known {
  Values values;
  unsigned known = kSetsAll;

  // Whether the values that records use are the same, bit for bit.
  bool samevalues(const Known& o) const {
    const Values& a = values;
    const Values& b = o.values;
    const float x[] = {a.hsf, a.hcwf, a.hcdf, a.v[0], a.v[1], a.v[2], a.v[3]};
    const float y[] = {b.hsf, b.hcwf, b.hcdf, b.v[0], b.v[1], b.v[2], b.v[3]};
    return std::memcmp(x, y, sizeof x) == 0;
  }
  bool complete() const { return known == kSetsAll; }
  // Takes what `later`, the values further on, knows.
  void update(const Known& later) {
    const Values& l = later.values;
    if (later.known & kSetsScale) values.hsf = l.hsf;
    if (later.known & kSetsStyle) values.hcwf = l.hcwf, values.hcdf = l.hcdf;
    for (int i = 0; i < 4; ++i) {
      if (later.known & (kSetsNumber << i)) values.v[i] = l.v[i];
    }
    known |= later.known;
  }
};

// A text record of a stretch that used values from before the stretch,
// which the stretch took as a guess: the join keeps its line when they
// were right and writes it again when not.
struct Pending {
  std::size_t at, size;  // where its line stands in the stretch's output
  char tok[2];
  Textsize old;
  Known cur;     // what the stretch knew there, the record's numbers included
};

// The record section is rewritten in batches: a block of the input is cut
// at line ends into stretches, which threads rewrite at once, each from
// its own start, and the results are joined in order. Two things make a
// stretch's result differ from what one pass would give, and the join
// checks both:
// - Where one pass reads records differs from where a stretch starts
//   reading them only when a record runs over a line end into the next
//   stretch (a text record's numbers may stand on several lines). The join
//   takes a stretch only when the one before it stopped at the very token
//   the stretch started with; else it rewrites that stretch the plain way.
// - A record whose reading ran into the end of the block might have read
//   on past it: the stretch stops before such a record, and the join goes
//   on from there the plain way. It does the same for a stretch that stops
//   early because its output has grown large.
// Values from before a stretch are not known to it: it takes those at the
// start of its block as a guess (right for the first stretch, and for the
// others unless a style, group or number changed before them), and the
// text records that used a guess are kept as Pending for the join to check.
struct Stretch {
  std::uint64_t first = 0;  // input offset of its first token
  std::uint64_t stop = 0;   // where it stopped: a token's start, or the end
  bool overran = false;     // it stopped early, before a record that ran past the
                            // block or once its output had grown too large
  std::string out;          // its output, in final form, guessed lines included
  std::vector<Pending> pending;
  Known cur;                // what it knew at its end
};

// Keeps what a stretch's plain pass learns: the values each record sets
// become known, and a text record written while some were still guessed
// is kept as Pending.
class Learner final : public RecordHook {
 public:
  Learner(RecordPass& pass, std::vector<Pending>& pending) : pass_(pass), pending_(pending) {}
  void done(const RecordDone& r) override {
    known |= r.sets;
    if (!r.text || known == kSetsAll) return;
    pending_.push_back({static_cast<std::size_t>(r.from), static_cast<std::size_t>(r.to - r.from),
                        {r.tok[0], r.tok[1]}, r.old, {pass_.values, known}});
  }
  unsigned known = 0;

 private:
  RecordPass& pass_;
  std::vector<Pending>& pending_;
};

// A stretch writes into a string; its writer needs only room for a record
// or two (longer lines go through in pieces).
constexpr std::size_t kStretchBuffer = 16 << 10;

// The records of a stretch that ends `size` bytes after its start; `last`
// tells whether its reader's text ends the input. Sets where it stopped
// and gives how much of its output to keep.
std::uint64_t stretchrecords(RecordPass& p, Learner& learner, std::size_t size, bool last,
                             std::uint64_t base, Stretch& s) {
  const std::uint64_t limit = 2 * std::uint64_t{size} + (1 << 16);
  for (;;) {
    const std::uint64_t at = p.nextrecord();
    // A stretch whose output grows far past its input (short records and
    // a long replacement) leaves the rest to the join, which streams it.
    if (at >= size || p.out().written() > limit) {
      s.overran = at < size;
      s.stop = base + at;
      return p.out().written();
    }
    const std::uint64_t mark = p.out().written();
    const std::size_t held = s.pending.size();
    const Values before = p.values;
    const unsigned knownbefore = learner.known;
    p.record();
    if (p.in().pastend() && !last) {
      s.overran = true;
      s.stop = base + at;
      s.pending.resize(held);
      p.values = before;
      learner.known = knownbefore;
      return mark;
    }
  }
}

// Rewrites the stretch that starts at `text` and ends `size` bytes on;
// `text` runs on to the end of the block, and `last` tells whether that
// is the end of the input. `base` is the input offset of its start.
void rewritestretch(const Settings& settings, const Values& guess, std::string_view text, std::size_t size, bool last,
                    std::uint64_t base, Stretch& s) {
  TextReader in(text);
  StringSink sink;
  sink.out.swap(s.out);  // keeps the room the string had
  sink.out.clear();
  sink.out.reserve(size + size / 2 + 4096);  // most drawings grow by a tenth to a third
  s.pending.clear();
  s.overran = false;
  TextWriter out(sink, kStretchBuffer);
  RecordPass p(in, out, settings);
  p.values = guess;
  Learner learner(p, s.pending);
  p.hook = &learner;
  s.first = base + p.nextrecord();
  const std::uint64_t keep = stretchrecords(p, learner, size, last, base, s);
  out.flush();
  sink.out.resize(keep);
  s.out.swap(sink.out);
  s.cur = {p.values, learner.known};
}

// Writes a stretch's output, with the pending texts whose guess was wrong
// written again now that the values before it are known, and takes what
// it knew at its end.
void join(RecordPass& p, const Stretch& s) {
  std::size_t from = 0;
  for (const Pending& t : s.pending) {
    Known c{p.values};
    c.update(t.cur);
    if (c.samevalues(t.cur)) continue;  // its line stands as the stretch wrote it
    p.out().writeplain(std::string_view(s.out).substr(from, t.at - from));
    p.writetext(t.tok, c.values, t.old);
    from = t.at + t.size;
  }
  p.out().writeplain(std::string_view(s.out).substr(from));
  Known now{p.values};
  now.update(s.cur);
  p.values = now.values;
}

// Where a block is cut into `count` stretches of about equal size: offsets
// just after line ends, from 0 to the end of the last whole line (the end
// of the block when it ends the input). Empty when no line ends in it.
std::vector<std::size_t> cutblock(std::string_view block, bool last, int count) {
  std::size_t end = block.size();
  if (!last) {
    const std::size_t nl = block.rfind('\n');
    if (nl == std::string_view::npos) return {};
    end = nl + 1;
  }
  std::vector<std::size_t> bounds{0};
  for (int i = 1; i < count; ++i) {
    const std::size_t aim = std::max(end / count * i, bounds.back());
    const std::size_t nl = scan::find(block.data() + aim, end - aim, '\n');
    const std::size_t cut = aim + nl + 1;
    if (cut < end) bounds.push_back(cut);
  }
  bounds.push_back(end);
  return bounds;
}

}  // namespace

Split splitfor(int threads) {
  if (threads <= 1) return {};
  return {threads, threads, 256 << 10};
}

// The record section, a block at a time. A small drawing, or the small
// rest of one, is not worth starting threads for: once a block that ends the input is under a quarter of the full
// size, the plain way takes the rest. The crew starts at the first block
// that needs it.
void rewriteparallel(RecordPass& p, const Split& split) {
  std::optional<Workers> crew;
  std::vector<Stretch> stretches(static_cast<std::size_t>(split.stretches));
  while (!p.out().failed()) {
    const std::uint64_t base = p.in().offset();
    const std::string_view block = p.in().readahead(split.batch);
    if (block.empty()) return;
    const bool last = p.in().drained() && block.size() == p.in().span().size();
    if (last && block.size() < split.batch / 4) return;
    const std::vector<std::size_t> bounds = cutblock(block, last, split.stretches);
    if (bounds.empty()) {  // a line longer than the block: the plain way past it
      p.until(base + block.size());
      continue;
    }
    const int count = static_cast<int>(bounds.size()) - 1;
    if (!crew) crew.emplace(split.threads);
    crew->run(count, [&](int i) {
      rewritestretch(p.settings(), p.values, block.substr(bounds[i]),
                     bounds[i + 1] - bounds[i], last, base + bounds[i], stretches[i]);
    });
    std::uint64_t at = base;  // where one pass would stand now
    for (int i = 0; i < count && !p.out().failed(); ++i) {
      const Stretch& s = stretches[i];
      if (i == 0 || s.first == at) {
        join(p, s);
        at = s.stop;
        if (!s.overran) continue;
      }
      p.in().skip(at - p.in().offset());
      at = p.until(base + bounds[i + 1]);
    }
    p.in().skip(at - p.in().offset());
  }
}

}  // namespace quornel
