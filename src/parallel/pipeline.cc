#include "parallel/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bytes/scan.h"
#include "parallel/guess.h"

namespace quornel {

// How the pipeline keeps the promise of one plain pass.
//
// A chunk's pass starts at the chunk's first token with values guessed for
// its start, and may read up to `lookahead` bytes past its cut, which its
// slot holds too. The thread that writes chunk i knows where one pass
// stands there and what values it has. It writes the chunk's output as it
// is when
// - the chunk's pass started at that very token (no record of the chunk
//   before ran on over the cut into it),
// - the pass did not read to the end of its look-ahead (a record that did
//   may have been cut short there), and
// - the values that the pass took from the guess are those one pass has.
//   Only a text record reads the values, and only where the pass has not
//   set them itself; once a value is set it stays set. So the values the
//   guess stood for are those that its first text record found unset.
// Else, and after a chunk whose output grew large, the writer rewrites the
// chunk the plain way from where one pass stands, with the values one pass
// has there, a piece at a time into a small buffer of its own, and writes
// each piece once it is sure of it. A record that runs on past the
// look-ahead even then hands the rest, from where one pass stands, to a
// plain pass on the calling thread once the threads have stopped: what is
// left of the chunks read, then the input after them.
//
// The guess for chunk i: the values after the last chunk written, taking
// what the chunks rewritten since then set, and for those still being
// rewritten, what their last "lg" and "cn" lines set, which the reading
// thread looks for as it reads each chunk.

namespace {

constexpr std::uint64_t kFlag = std::uint64_t{1} << 63;  // on read_: no more chunks;
                                                          // on written_: stopped

// The input bytes a pass rewrites at a time where it may stop between
// records: the writer's pieces, and a chunk's pass looking at its output.
constexpr std::size_t kPieceBytes = 4 << 10;

// Spins before a wait sleeps: a thread sleeping costs its waker a system
// call and itself a wake-up that this machine makes slow, while most
// waits here are shorter than a chunk's rewrite.
constexpr int kSpins = 2048;

// Where the pipeline's threads sleep until a count they watch changes:
// one mutex and condition for all, as sleeps are rare, and a count of the
// sleepers, so that a change wakes nobody where nobody sleeps. (Not the
// atomics' own wait, which a thread of the Windows build waited on for
// ever.) A change to a watched count is made in the default, sequentially
// consistent order and then rung: either the sleeper sees the change, or
// the ringer sees the sleeper.
class Bell {
 public:
  // Waits until `ready` holds for the value of `a`, and gives that value.
  template <class Ready>
  std::uint64_t await(const std::atomic<std::uint64_t>& a, Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      const std::uint64_t v = a.load(std::memory_order_acquire);
      if (ready(v)) return v;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    std::uint64_t v = a.load();
    while (!ready(v)) {
      ++sleeps_;
      wake_.wait(lock);
      v = a.load();
    }
    sleepers_.fetch_sub(1);
    return v;
  }
  // Wakes the sleepers after a change to a count they may watch.
  void ring() {
    if (sleepers_.load() == 0) return;
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }
  std::uint64_t sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
  std::uint64_t sleeps_ = 0;  // under mutex_
};

// Appends what a lane's writer hands over to the slot of its chunk.
class SlotSink final : public ByteSink {
 public:
  bool write(const char* p, std::size_t n) override {
    to->append(p, n);
    return true;
  }
  std::string* to = nullptr;
};

// A chunk of the input and what its pass gave.
struct Slot {
  std::string in;           // the chunk, then the look-ahead after its cut
  std::size_t cut = 0;      // the chunk's own bytes
  std::uint64_t base = 0;   // input offset of in[0]
  bool ends = false;        // `in` runs to the end of the input
  Values switched;          // what its last "lg" and "cn" lines set, marked set
  // The pass's, for the writer.
  std::string out;
  std::uint64_t first = 0;  // input offset of its first token
  std::uint64_t stop = 0;   // input offset of the token where it stopped, or of the end
  bool overran = false;     // it read to the end of `in`, which does not end the input
  Values guess, end;        // at its start; at its end, what it set marked
  unsigned used = 0;        // the bits of the values it took from the guess
  std::uint64_t texts = 0;
  // Under the pipeline's lock.
  std::uint64_t done = ~std::uint64_t{0};  // the chunk whose output it holds
};

// A thread's own plain pass, kept from chunk to chunk, so that its
// writer's buffer and its pass's measures of old texts stay.
struct Lane {
  explicit Lane(const Settings& settings) : out(sink, 16 << 10), pass(in, out, settings) {}
  SlotSink sink;
  TextReader in{std::string_view()};
  TextWriter out;
  RecordPass pass;
};

// Where the last lines of `text` that start with "lg" and with "cn" begin
// (npos where there is none). The reading thread looks at every chunk
// with it, so it goes sixteen bytes at a time and looks closer only at a
// line end followed by either pair.
void lastswitches(std::string_view text, std::size_t (&at)[2]) {
  at[0] = at[1] = std::string_view::npos;
  const auto look = [&](std::size_t start) {
    const std::size_t n = scan::find(text.data() + start, text.size() - start, '\n');
    const std::string_view line = text.substr(start, n + 1);
    if (line.size() <= kKindBytes) return;
    const Record kind = lineof(line);
    if (kind == Record::layergroup) at[0] = start;
    if (kind == Record::textstyle) at[1] = start;
  };
  if (!text.empty()) look(0);
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 18 <= text.size(); i += 16) {
    const char* p = text.data() + i;
    unsigned m = scan::bytemask(p, '\n');
    if (m == 0) continue;
    m &= (scan::bytemask(p + 1, 'l') & scan::bytemask(p + 2, 'g')) |
         (scan::bytemask(p + 1, 'c') & scan::bytemask(p + 2, 'n'));
    for (; m != 0; m &= m - 1) look(i + static_cast<std::size_t>(__builtin_ctz(m)) + 1);
  }
#endif
  for (; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') look(i + 1);
  }
}

// Gives the bytes of `first`, then the rest of the input of `rest`.
class ChainSource final : public ByteSource {
 public:
  ChainSource(std::string first, TextReader& rest) : first_(std::move(first)), rest_(rest) {}
  long long read(char* buf, std::size_t n) override {
    if (at_ < first_.size()) {
      const std::size_t k = std::min(n, first_.size() - at_);
      std::memcpy(buf, first_.data() + at_, k);
      at_ += k;
      return static_cast<long long>(k);
    }
    const std::string_view s = rest_.span();
    const std::size_t k = std::min(n, s.size());
    std::memcpy(buf, s.data(), k);
    rest_.skip(k);
    return static_cast<long long>(k);  // a read error shows in `rest`
  }
  bool textform() const override { return true; }

 private:
  std::string first_;
  std::size_t at_ = 0;
  TextReader& rest_;
};

// What the next read of a chunk found.
enum class Read { chunk, end, longline };

class Pipeline {
 public:
  Pipeline(RecordPass& p, const Pipe& pipe)
      : p_(p),
        settings_(p.settings()),
        chunk_(std::max<std::size_t>(pipe.chunkbytes, 1)),
        ahead_(std::max<std::size_t>(pipe.lookahead, 1)),
        want_(std::max(pipe.threads, 0)),
        blind_(pipe.blind),
        slots_(static_cast<std::size_t>(pipe.slots > 0 ? pipe.slots : want_ + 3)) {}

  PipeTally run();

 private:
  Slot& slotof(std::uint64_t i) { return slots_[i % slots_.size()]; }
  Read readchunk(std::uint64_t k);
  Values guessfor(std::uint64_t i);
  void rewrite(Lane& lane, std::uint64_t i);
  void finished(std::uint64_t i);
  bool writechunk(Slot& s);
  bool redo(const Slot& s);
  void serve();
  void fail(std::exception_ptr error);
  void plainrest(std::uint64_t read);

  RecordPass& p_;
  const Settings& settings_;
  const std::size_t chunk_, ahead_;
  const int want_;
  const bool blind_;
  std::vector<Slot> slots_;
  Values start_;  // at the start of the record section, none set
  PipeTally tally_;

  std::atomic<std::uint64_t> read_{0};     // chunks read; kFlag: no more come
  std::atomic<std::uint64_t> written_{0};  // chunks written; kFlag: stopped (under mutex_)
  std::atomic<std::uint64_t> claimed_{0};  // chunks claimed, some perhaps past the last
  Bell bell_;

  std::mutex mutex_;
  bool writing_ = false;     // a thread has the writing role
  bool stopped_ = false;     // nothing more is written
  bool handon_ = false;      // stopped for the plain pass to go on
  std::exception_ptr error_;
  std::uint64_t turn_ = 0;   // the next chunk to write
  Values values_;            // what one pass has before chunk turn_
  // The writing role's: where one pass stands and what it has.
  Values wvalues_;
  std::uint64_t at_ = 0;
  std::uint64_t texts_ = 0;
  StringSink scratch_;
};

// Reads chunk `k` into its slot and moves the main reader past its cut.
Read Pipeline::readchunk(std::uint64_t k) {
  TextReader& in = p_.in();
  const std::string_view view = in.readahead(chunk_ + ahead_);
  if (view.empty()) return Read::end;
  const bool all = in.drained() && view.size() == in.span().size();
  std::size_t cut = view.size();
  if (!all || view.size() > chunk_ + ahead_) {
    std::size_t nl = view.substr(0, std::min(chunk_, view.size())).rfind('\n');
    if (nl == std::string_view::npos) nl = view.find('\n', chunk_);
    if (nl != std::string_view::npos) {
      cut = nl + 1;
    } else if (!all) {
      return Read::longline;
    }
  }
  Slot& s = slotof(k);
  const std::size_t size = std::min(view.size(), cut + ahead_);
  s.in.assign(view.substr(0, size));
  s.cut = cut;
  s.base = in.offset();
  s.ends = all && size == view.size();
  std::size_t at[2];
  lastswitches(std::string_view(s.in).substr(0, cut), at);
  s.switched = Values();
  // A group and a style line set different values: their order does not
  // matter.
  for (const std::size_t line : at) {
    if (line != std::string_view::npos) s.switched = withline(settings_, s.in, line, s.switched);
  }
  in.skip(cut);
  ++tally_.chunks;
  return Read::chunk;
}

Values Pipeline::guessfor(std::uint64_t i) {
  if (blind_) return start_;
  std::lock_guard lock(mutex_);
  Values v = values_;
  // Chunks turn_ to i - 1 are not written, so their slots hold them still.
  for (std::uint64_t j = turn_; j < i; ++j) {
    const Slot& s = slotof(j);
    v.take(s.done == j ? s.end : s.switched);
  }
  v.forgetset();
  return v;
}

void Pipeline::rewrite(Lane& lane, std::uint64_t i) {
  Slot& s = slotof(i);
  s.guess = guessfor(i);
  lane.sink.to = &s.out;
  s.out.clear();
  lane.in = TextReader(std::string_view(s.in));
  RecordPass& p = lane.pass;
  p.values = s.guess;
  p.texts = 0;
  const std::uint64_t base = lane.out.written();
  std::uint64_t stop = p.nextrecord();
  s.first = s.base + stop;
  s.used = 0;
  // Up to its first text record, which shows what of the guess it takes.
  while (stop < s.cut && p.record()) {
    stop = p.nextrecord();
    if (p.texts != 0) {
      s.used = ~p.values.setbits() & Values::kAll;
      break;
    }
  }
  // A chunk whose output grows far past its input (short records and a
  // long replacement) leaves the rest to the writer, which streams it.
  const std::uint64_t most = 2 * std::uint64_t{s.cut} + (64 << 10);
  while (stop < s.cut && lane.out.written() - base <= most) {
    stop = p.until(std::min<std::uint64_t>(s.cut, stop + kPieceBytes));
  }
  lane.out.flush();
  s.stop = s.base + stop;
  s.overran = !s.ends && lane.in.offset() >= s.in.size();
  s.end = p.values;
  s.texts = p.texts;
}

// The rest of chunk `s` from where one pass stands, the plain way: a piece
// at a time into the scratch buffer, each written once no record of it
// may have read on past the look-ahead. False when one did (what is
// written and where one pass stands are those before it).
bool Pipeline::redo(const Slot& s) {
  TextWriter& out = p_.out();
  const auto from = static_cast<std::size_t>(at_ - s.base);
  const std::string_view text = std::string_view(s.in).substr(from);
  TextReader in(text);
  TextWriter piece(scratch_, 16 << 10);
  RecordPass r(in, piece, settings_);
  r.values = wvalues_;
  const std::size_t end = s.cut - from;
  std::uint64_t stop = 0;
  do {
    scratch_.out.clear();
    stop = r.until(std::min<std::uint64_t>(end, stop + kPieceBytes));
    piece.flush();
    if (!s.ends && in.offset() >= text.size()) return false;
    out.writespan(scratch_.out);
    wvalues_ = r.values;
    at_ = s.base + from + stop;
    texts_ += r.texts;
    r.texts = 0;
  } while (stop < end && !out.failed());
  return true;
}

// Writes chunk `s` as one pass would, from where one pass stands. False
// once the rest is the plain pass's, or the output has failed.
bool Pipeline::writechunk(Slot& s) {
  TextWriter& out = p_.out();
  const std::uint64_t end = s.base + s.cut;
  if (at_ >= end) {  // a record of the chunk before ran over all of it
    ++tally_.swallowed;
    return true;
  }
  if (s.first == at_ && !s.overran && wvalues_.sameon(s.guess, s.used)) {
    out.writespan(s.out);
    wvalues_.take(s.end);
    at_ = s.stop;
    texts_ += s.texts;
    ++tally_.taken;
    if (at_ >= end || out.failed()) return !out.failed();
    ++tally_.cutshort;  // its output grew large: the writer goes on from its stop
  } else {
    ++(s.first != at_ ? tally_.shifted : s.overran ? tally_.cutshort : tally_.guessed);
  }
  if (!redo(s)) {
    ++tally_.handedon;
    return false;
  }
  return !out.failed();
}

// Chunk `i` is rewritten: writes it and the chunks after it that are
// ready, in order, once it is its turn and no thread has the writing role.
void Pipeline::finished(std::uint64_t i) {
  std::unique_lock lock(mutex_);
  slotof(i).done = i;
  if (writing_ || stopped_ || turn_ != i) return;
  writing_ = true;
  while (slotof(turn_).done == turn_) {
    Slot& s = slotof(turn_);
    lock.unlock();
    const bool on = writechunk(s);
    lock.lock();
    if (!on || stopped_) {
      handon_ = !p_.out().failed() && !stopped_;
      stopped_ = true;
      written_.store(turn_ | kFlag);
      bell_.ring();
      return;  // keeping the writing role: nothing more is written
    }
    ++turn_;
    values_ = wvalues_;
    written_.store(turn_);
    bell_.ring();
  }
  writing_ = false;
}

// Stops the pipeline for an exception, which the caller throws.
void Pipeline::fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (!error_) error_ = std::move(error);
  stopped_ = true;
  handon_ = false;
  written_.store(written_.load() | kFlag);
  bell_.ring();
  read_.fetch_or(kFlag);
  bell_.ring();
}

void Pipeline::serve() {
  try {
    Lane lane(settings_);
    for (;;) {
      const std::uint64_t i = claimed_.fetch_add(1, std::memory_order_relaxed);
      const std::uint64_t r =
          bell_.await(read_, [i](std::uint64_t v) { return (v & kFlag) || v > i; });
      if ((r & ~kFlag) <= i || (written_.load(std::memory_order_acquire) & kFlag)) return;
      rewrite(lane, i);
      finished(i);
    }
  } catch (...) {
    fail(std::current_exception());
  }
}

// The rest of the input from where one pass stands, after a record ran on
// past a look-ahead: what is left of chunks turn_ to `read` - 1, then what
// the main reader has not given.
void Pipeline::plainrest(std::uint64_t read) {
  std::string left;
  for (std::uint64_t j = turn_; j < read; ++j) {
    const Slot& s = slotof(j);
    const std::size_t from = at_ > s.base ? static_cast<std::size_t>(at_ - s.base) : 0;
    if (from < s.cut) left.append(s.in, from, s.cut - from);
  }
  ChainSource chain(std::move(left), p_.in());
  TextReader in(chain);
  RecordPass r(in, p_.out(), settings_);
  r.values = p_.values;
  r.until(UINT64_MAX);
  p_.values = r.values;
  p_.texts += r.texts;
}

PipeTally Pipeline::run() {
  at_ = p_.nextrecord();
  values_ = wvalues_ = start_ = p_.values;
  start_.forgetset();
  std::vector<std::thread> crew;
  std::uint64_t k = 0;  // chunks read
  Read last = Read::chunk;
  try {
    for (Slot& s : slots_) {
      s.in.reserve(chunk_ + ahead_);
      s.out.reserve(chunk_ + chunk_ / 2);
    }
    try {
      for (int t = 0; t < want_; ++t) crew.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: this one rewrites what they leave.
    }
    tally_.threads = static_cast<int>(crew.size());
    std::unique_ptr<Lane> mine;
    for (;;) {
      const std::uint64_t w = written_.load(std::memory_order_acquire);
      if (w & kFlag) break;
      if (last == Read::chunk && w + slots_.size() > k) {  // a slot is free: read into it
        last = readchunk(k);
        read_.store(last == Read::chunk ? ++k : k | kFlag);
        bell_.ring();
        continue;
      }
      if (last != Read::chunk && w == k) break;  // every chunk written
      std::uint64_t c = claimed_.load(std::memory_order_relaxed);
      if (c < k && claimed_.compare_exchange_strong(c, c + 1, std::memory_order_relaxed)) {
        if (!mine) mine = std::make_unique<Lane>(settings_);
        rewrite(*mine, c);
        finished(c);
        continue;
      }
      bell_.await(written_, [w](std::uint64_t v) { return v != w; });
    }
  } catch (...) {
    fail(std::current_exception());
  }
  read_.fetch_or(kFlag);  // no thread takes another chunk
  bell_.ring();
  for (std::thread& t : crew) t.join();
  tally_.sleeps = bell_.sleeps();
  if (error_) std::rethrow_exception(error_);
  p_.values = wvalues_;
  p_.texts += texts_;
  if (handon_) {
    plainrest(k);
  } else if (!stopped_) {
    // After the last chunk, or before a line longer than a chunk: one pass
    // stands at or after the main reader, within what it has buffered.
    tally_.longline = last == Read::longline;
    p_.in().skip(static_cast<std::size_t>(at_ - p_.in().offset()));
    p_.until(UINT64_MAX);
  }
  return tally_;
}

}  // namespace

PipeTally rewritepipeline(RecordPass& pass, const Pipe& pipe) {
  Pipeline line(pass, pipe);
  return line.run();
}

}  // namespace quornel
