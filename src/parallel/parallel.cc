#include "parallel/parallel.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/scan.h"
#include "parallel/guess.h"
#include "parallel/workers.h"

namespace quornel {

// How the layer keeps the promise of one plain pass.
//
// A block of the input is cut at line ends into stretches, which threads
// rewrite at once, each with a plain pass of its own from its own start,
// and the results are joined in order. Three things can make a stretch's
// output differ from what one pass would write, and the join checks each:
// - A record may run over a line end into the next stretch (a text
//   record's numbers may stand on several lines), so that one pass would
//   start reading the next stretch elsewhere than the stretch did. The
//   join takes a stretch only when the one before it stopped at the very
//   token it started with; else it rewrites that stretch the plain way.
// - A record that reaches the end of a block which does not end the input
//   might have read on past it. The stretch undoes such a record and
//   stops before it, and the join goes on from there the plain way; the
//   same for a stretch that stops because its output has grown large.
//   (A record looks ahead only within its line, and blocks end at a line
//   end, so a record that read past a block's end has reached that end.)
// - The values from before a stretch (scale, style, the last numbers) are
//   not known to it. It takes a guess: for the first stretch of a block,
//   the values the block before leaves if its stretches line up; for the
//   others, those with the last "lg" and "cn" lines before them in the
//   block applied. It keeps the text records that used a guess as
//   Pending. Once a block's stretches are done, the crew writes again
//   those of each stretch that the stretches before it in the block say
//   were wrong (settling), and the join writes again those still wrong,
//   with the values one pass had. What is a guess and what the stretch's
//   own records set, the values' setters have marked (Values::setbits()): a
//   group set to the scale it had is set. A wrong guess costs lines
//   written again, never a wrong byte.
//
// The work overlaps: while the crew rewrites the stretches of one block
// and settles those of the block before, this thread joins that block and
// reads the next. Each block the crew reads is a copy of its own, as the
// main reader's buffer moves when it fills.
//
// Each path counts in the Tally, so that the tests can show it ran.

namespace {

// A text record of a stretch that used a guess.
struct Pending {
  std::size_t at, size;  // where its line stands in the stretch's output
  char tok[2];
  Textsize old;
  Values cur;            // the stretch's values there, the record's numbers included
};

// A block of the input, buffered in the main reader, and its cuts.
struct Block {
  std::string_view text;            // from its start to the end of the buffered block
  std::uint64_t base = 0;           // input offset of text[0]
  bool last = false;                // it ends the input
  std::vector<std::size_t> bounds;  // stretch i is [bounds[i], bounds[i + 1]) of text
};

// Why a stretch stopped.
enum class Stop {
  bound,     // at the first token at or after its end: it is whole
  blockend,  // before a record that reached the end of the block, and may
             //   have read on past it: the join goes on from there
  outgrown,  // before a record, as its output had grown large: the join
             //   goes on from there
};

// Where a stretch's records stopped and how much of its output to keep.
struct Ending {
  std::uint64_t stop = 0;  // a token's start, or the end of its text
  Stop why = Stop::bound;
  std::uint64_t keep = 0;  // bytes of its output
};

// What a stretch gives the join.
struct Stretch {
  std::uint64_t first = 0;  // input offset of its first token
  std::uint64_t stop = 0;   // input offset where it stopped: a token's start, or its end
  Stop why = Stop::bound;
  std::string out;          // its output, in final form, guessed lines included
  std::vector<Pending> pending;
  Values cur;               // its values at its end
  std::uint64_t settled = 0;  // pending lines the crew wrote again (settlestretch)
  std::uint64_t texts = 0;  // its text records, those of `out`
};

// The hook of a stretch's plain pass: keeps the text records written
// while some values were still the guess.
class Learner final : public RecordHook {
 public:
  Learner(RecordPass& pass, std::vector<Pending>& pending) : pass_(pass), pending_(pending) {}
  void done(const RecordDone& r) override {
    if (!r.text || pass_.values.setbits() == Values::kAll) return;
    pending_.push_back({static_cast<std::size_t>(r.from), static_cast<std::size_t>(r.to - r.from),
                        {r.tok[0], r.tok[1]}, r.old, pass_.values});
  }

  // What the stretch has done before a record, to undo that record.
  struct Mark {
    std::uint64_t written;
    std::size_t pending;
    Values cur;
  };
  Mark mark() const { return {pass_.out().written(), pending_.size(), pass_.values}; }
  void undo(const Mark& m) {
    pending_.resize(m.pending);
    pass_.values = m.cur;
  }

 private:
  RecordPass& pass_;
  std::vector<Pending>& pending_;
};

// A stretch writes into a string; its writer needs only room for a record
// or two (longer lines go through in pieces).
constexpr std::size_t kStretchBufferBytes = 16 << 10;

// The records of a stretch `size` bytes long at the start of `p`'s text
// (which runs on to the end of the block, `textsize` bytes on).
Ending stretchrecords(RecordPass& p, Learner& learner, std::size_t size, std::size_t textsize) {
  const std::uint64_t limitbytes = 2 * std::uint64_t{size} + (1 << 16);
  for (;;) {
    const std::uint64_t at = p.nextrecord();
    if (at >= size) return {at, Stop::bound, p.out().written()};
    // A stretch whose output grows far past its input (short records and
    // a long replacement) leaves the rest to the join, which streams it.
    if (p.out().written() > limitbytes) return {at, Stop::outgrown, p.out().written()};
    const Learner::Mark before = learner.mark();
    const std::uint64_t texts = p.texts;
    p.record();
    if (p.in().offset() == textsize) {  // it may have read on past the block
      learner.undo(before);
      p.texts = texts;
      return {at, Stop::blockend, before.written};
    }
  }
}

// Where the last lines between `from` and `end` of `text` that start with
// "lg" and with "cn" begin, each npos where there is none: one look back,
// line by line, that ends once it has both.
std::array<std::size_t, 2> lastswitches(std::string_view text, std::size_t from,
                                        std::size_t end) {
  constexpr std::size_t npos = std::string_view::npos;
  std::array<std::size_t, 2> at{npos, npos};
  while (end > from && (at[0] == npos || at[1] == npos)) {  // the line before `end`
    const std::size_t nl = end >= 2 ? text.rfind('\n', end - 2) : npos;
    const std::size_t start = nl == npos ? 0 : nl + 1;
    if (end - start > kKindBytes) {
      const Record kind = lineof(text.substr(start, end - start));
      if (kind == Record::layergroup && at[0] == npos) at[0] = start;
      if (kind == Record::textstyle && at[1] == npos) at[1] = start;
    }
    end = start;
  }
  return at;
}

// The values at `from` of `block` when those at its start are `guess`, as
// far as the last "lg" and "cn" lines between `back` and `from` say: a
// better guess for a stretch that starts there than the block's. Each such
// line goes through a plain pass of its own. A guess and no more: a line
// that only looks like one (or a group or style set elsewhere) costs lines
// written again, never a wrong byte. The look back is bounded, so that it
// costs little where no switch comes.
Values guessat(const Settings& settings, std::string_view text, std::size_t back,
               std::size_t from, Values guess) {
  std::array<std::size_t, 2> at = lastswitches(text, back, from);
  if (at[0] > at[1]) std::swap(at[0], at[1]);  // in their order, npos last
  for (const std::size_t line : at) {
    if (line != std::string_view::npos) guess = withline(settings, text, line, guess);
  }
  guess.forgetset();
  return guess;
}

// How far a stretch looks back for switches at the least, if the stretch
// before it is shorter: about as far apart as switches come in most
// drawings.
constexpr std::size_t kLookBack = 64 << 10;

// Rewrites stretch `i` of `block` into `s`, taking `blockguess`, with
// nothing set, for the values at the block's start, and guessing from it
// those at its own start.
void stretchpass(const Settings& settings, const Values& blockguess, const Block& block, int i,
                 Stretch& s) {
  const std::size_t from = block.bounds[i], size = block.bounds[i + 1] - from;
  const std::size_t back = std::min(block.bounds[i - (i > 0)], from - std::min(from, kLookBack));
  const Values guess = i == 0 ? blockguess : guessat(settings, block.text, back, from, blockguess);
  const std::string_view text = block.text.substr(from);
  TextReader in(text);
  StringSink sink;
  sink.out.swap(s.out);  // keeps the room the string had
  sink.out.clear();
  sink.out.reserve(size + size / 2 + 4096);  // most drawings grow by a tenth to a third
  s.pending.clear();
  s.settled = 0;
  TextWriter out(sink, kStretchBufferBytes);
  RecordPass p(in, out, settings);
  p.values = guess;
  Learner learner(p, s.pending);
  p.hook = &learner;
  s.first = p.nextrecord();
  // Where a record of the last block may end the input, none is undone.
  const std::size_t textsize = block.last ? SIZE_MAX : text.size();
  const Ending end = stretchrecords(p, learner, size, textsize);
  out.flush();
  sink.out.resize(end.keep);
  s.out.swap(sink.out);
  s.first += block.base + from;
  s.stop = end.stop + block.base + from;
  s.why = end.why;
  s.cur = p.values;
  s.texts = p.texts;
}

// Writes the output of stretch `s` through `p`'s writer, each of its
// pending texts that `start` (the values before the stretch) shows to be
// guessed wrong written again with the values one pass has there. Tells
// `placed` of each pending text where its line now stands in what this
// wrote and with which values. Gives the count written again.
template <class Placed>
std::uint64_t writeguessed(RecordPass& p, const Values& start, const Stretch& s, Placed placed) {
  TextWriter& out = p.out();
  const std::uint64_t base = out.written();
  auto here = [&] { return static_cast<std::size_t>(out.written() - base); };
  std::uint64_t again = 0;
  std::size_t from = 0;
  for (const Pending& t : s.pending) {
    if (start.agrees(t.cur)) {  // its line stands as the stretch wrote it
      placed(t.at - from + here(), t.size, t.cur);
      continue;
    }
    Values c = start;
    c.take(t.cur);
    out.writespan(std::string_view(s.out).substr(from, t.at - from));
    const std::size_t at = here();
    p.writetext(t.tok, c, t.old);
    placed(at, here() - at, c);
    from = t.at + t.size;
    ++again;
  }
  out.writespan(std::string_view(s.out).substr(from));
  return again;
}

// Writes again, on the crew, the pending texts of stretch `s` that `start`
// (the values at its start if the stretches before it in its block line
// up) says were guessed wrong, so that the join finds them right. Either
// all of that is done or, on an exception, nothing.
void settlestretch(const Settings& settings, const Values& start, Stretch& s) {
  const bool right = std::all_of(s.pending.begin(), s.pending.end(),
                                 [&](const Pending& t) { return start.agrees(t.cur); });
  if (right) return;
  TextReader none{std::string_view()};
  StringSink sink;
  sink.out.reserve(s.out.size() + s.out.size() / 8);
  TextWriter out(sink, kStretchBufferBytes);
  RecordPass p(none, out, settings);
  std::vector<Pending> pending = s.pending;
  std::size_t i = 0;
  const auto place = [&](std::size_t at, std::size_t size, const Values& cur) {
    pending[i].at = at, pending[i].size = size, pending[i].cur = cur;
    ++i;
  };
  const std::uint64_t again = writeguessed(p, start, s, place);
  out.flush();
  s.out.swap(sink.out);
  s.pending.swap(pending);
  s.settled = again;
}

// Writes a stretch's output, with the pending texts whose guess was wrong
// written again with the values that one pass has there, and takes what
// the stretch set by its end. Gives the count of lines written again.
std::uint64_t takestretch(RecordPass& p, const Stretch& s) {
  const std::uint64_t again =
      writeguessed(p, p.values, s, [](std::size_t, std::size_t, const Values&) {});
  p.values.take(s.cur);
  p.texts += s.texts;
  return again;
}

// Moves the main reader on to the input offset `to`, which lies at or
// after it in the buffered block: past input whose output a stretch gave.
void skipto(TextReader& in, std::uint64_t to) {
  in.skip(static_cast<std::size_t>(to - in.offset()));
}

// Which stretches of a block the crew has settled (settlestretch), for the
// join, which waits for each before it takes it. A settle job marks its
// stretch however it ends, so that the join never waits for one that
// threw (its stretch stays as it was, right if unsettled).
class Settled {
 public:
  void reset(std::size_t stretches) {
    std::lock_guard lock(mutex_);
    marks_.assign(stretches, 0);
  }
  void mark(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      marks_[i] = 1;
    }
    cv_.notify_all();
  }
  void await(std::size_t i) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return marks_[i] != 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<char> marks_;
};

// The join. On entry the main reader stands at the block's first token;
// on return at the first token after the block, and everything before
// that is written, as one plain pass would have written it: each
// stretch's output where it lines up with what came before, the plain
// pass wherever a stretch does not line up or stopped early.
void joinblock(RecordPass& p, const Block& block, const std::vector<Stretch>& stretches,
               Settled& settled, Tally& tally) {
  std::uint64_t at = p.in().offset();  // the token where one pass stands now
  for (std::size_t i = 0; i + 1 < block.bounds.size() && !p.out().failed(); ++i) {
    const Stretch& s = stretches[i];
    settled.await(i);
    if (s.first == at) {
      tally.settled += s.settled;
      tally.rewritten += takestretch(p, s);
      ++tally.taken;
      at = s.stop;
      if (s.why == Stop::bound) continue;
      ++(s.why == Stop::blockend ? tally.blockends : tally.outgrown);
    } else {
      ++tally.redone;
    }
    skipto(p.in(), at);
    at = p.until(block.base + block.bounds[i + 1]);
  }
  skipto(p.in(), at);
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

// A block on its way through the pipeline: its own copy of its bytes,
// which the crew reads while the main reader's buffer moves on, and what
// its stretches gave.
struct Lane {
  std::string bytes;
  Block block;
  Values guess;
  std::vector<Stretch> stretches;
  Settled settled;
};

// What the block after the one the main reader stands in is to be.
enum class Next { stretches, longline, rest };

// Buffers the next block, from input offset `from` on (at or after the
// main reader, which stands at a token), and copies it into `lane`, cut,
// unless it is the small rest of the input or a line longer than a block.
Next nextblock(RecordPass& p, const Split& split, std::uint64_t from, Lane& lane) {
  TextReader& in = p.in();
  const auto lead = static_cast<std::size_t>(from - in.offset());
  const std::string_view ahead = in.readahead(lead + split.blockbytes);
  const std::string_view text = ahead.substr(std::min(lead, ahead.size()));
  Block& b = lane.block;
  b.base = from;
  b.last = in.drained() && ahead.size() == in.span().size();
  if (text.empty() || (b.last && text.size() < split.blockbytes / 4)) {
    b.text = text;
    return Next::rest;
  }
  b.bounds = cutblock(text, b.last, split.stretches);
  if (b.bounds.empty()) {
    b.text = text;
    return Next::longline;
  }
  lane.bytes.assign(text);
  b.text = lane.bytes;
  return Next::stretches;
}

// The values one pass will have after a block whose stretches all line
// up, from those at its start: the best guess for the block after it.
Values guessafter(const Values& before, const Lane& lane) {
  Values guess = before;
  for (std::size_t i = 0; i + 1 < lane.block.bounds.size(); ++i) guess.take(lane.stretches[i].cur);
  guess.forgetset();
  return guess;
}

// The values at the start of stretch `i` of `lane` if the stretches
// before it line up, none of them set.
Values startof(const Lane& lane, std::size_t i) {
  Values v = lane.guess;
  for (std::size_t k = 0; k < i; ++k) v.take(lane.stretches[k].cur);
  v.forgetset();
  return v;
}

// Hands the crew one batch: the settling of the stretches of `done`, whose
// stretches are rewritten, which the join waits for, and the stretches of
// `next`, which the crew rewrites while this thread joins. Either may be
// none.
void startbatch(Workers& crew, const Settings& settings, Lane* done, Lane* next) {
  const std::size_t settles = done ? done->block.bounds.size() - 2 : 0;  // not the first
  const std::size_t stretches = next ? next->block.bounds.size() - 1 : 0;
  if (done) {
    done->settled.reset(settles + 1);
    done->settled.mark(0);  // its start is the guess itself
  }
  if (next) next->stretches.resize(std::max(next->stretches.size(), stretches));
  crew.start(static_cast<int>(settles + stretches), [&settings, done, next, settles](int job) {
    const auto j = static_cast<std::size_t>(job);
    if (j < settles) {
      struct Mark {
        Settled& settled;
        std::size_t i;
        ~Mark() { settled.mark(i); }
      } mark{done->settled, j + 1};
      settlestretch(settings, startof(*done, j + 1), done->stretches[j + 1]);
    } else {
      const std::size_t i = j - settles;
      stretchpass(settings, next->guess, next->block, static_cast<int>(i), next->stretches[i]);
    }
  });
}

// Joins the block of `lane`, whose stretches are done, counting a guess
// that was not what one pass has at its start, and a record of the block
// before that ran on past its first token.
void joinlane(RecordPass& p, Lane& lane, Tally& tally) {
  if (!p.values.samevalues(lane.guess)) ++tally.stale;
  if (p.in().offset() > lane.stretches[0].first) ++tally.crossed;
  joinblock(p, lane.block, lane.stretches, lane.settled, tally);
}

}  // namespace

Split splitfor(int threads) {
  if (threads <= 1) return {};
  return {threads, threads, kBlockBytes};
}

bool mostlytexts(std::string_view block) {
  std::size_t lines = 0, texts = 0;
  for (std::size_t at = 0; at < block.size(); ++lines) {
    const std::size_t n = scan::find(block.data() + at, block.size() - at, '\n');
    const std::string_view line = block.substr(at, n);
    if (lineof(line) == Record::text) ++texts;
    at += line.size() + 1;
  }
  return lines > 0 && texts * 4 >= lines;
}

// The pipeline. While the crew rewrites the stretches of one block (and
// settles those of the block before), this thread joins the block before
// and then buffers the block after. The guess for a block is taken before
// the one before it is joined: the values one pass would have after that
// block if all its stretches line up; the join writes again whatever that
// got wrong. Every batch is waited for before the next starts, and before
// the return: no job runs on after the call.
//
// A small drawing, or the small rest of one, is not worth starting threads
// for: once a block that ends the input is under a quarter of the full
// size, the plain pass takes the rest. The crew starts at the first block
// that needs it.
Tally rewriteparallel(RecordPass& p, const Split& split) {
  Tally tally;
  Lane lanes[2];
  std::optional<Workers> crew;  // after the lanes: gone, and its jobs ended, before them
  Lane* inflight = nullptr;     // the block whose stretches the crew has
  for (int turn = 0; !p.out().failed(); turn ^= 1) {
    Lane& next = lanes[turn];
    std::uint64_t from = 0;
    if (inflight) {
      const Block& b = inflight->block;
      from = std::max(b.base + b.bounds.back(), p.in().offset());
    } else {
      from = p.nextrecord();
    }
    const Next kind = nextblock(p, split, from, next);
    if (crew) crew->wait();  // the batch before: these stretches, the settling before them
    Lane* more = kind == Next::stretches ? &next : nullptr;
    if (more) {
      next.guess = inflight ? guessafter(p.values, *inflight) : p.values;
      next.guess.forgetset();
      if (!crew) {
        // The record threads beside this one: a thread that had to join
        // and rewrite stretches as well would hold every batch up.
        tally.crew = split.threads;
        crew.emplace(tally.crew > 1 ? tally.crew + 1 : 1);
      }
      ++tally.blocks;
    }
    if (crew) startbatch(*crew, p.settings(), inflight, more);
    if (inflight) joinlane(p, *inflight, tally);
    inflight = kind == Next::stretches ? &next : nullptr;
    if (kind == Next::rest) {
      tally.restbytes = next.block.text.size();
      break;
    }
    if (kind == Next::longline) {  // a line longer than the block: the plain pass past it
      ++tally.longlines;
      p.until(next.block.base + next.block.text.size());
    }
  }
  if (crew) crew->wait();  // the last settling, or what the crew does as the output failed
  p.until(UINT64_MAX);
  return tally;
}

}  // namespace quornel
