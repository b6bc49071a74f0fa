#include "exchange/rewrite.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/numbers.h"
#include "exchange/scan.h"
#include "exchange/workers.h"

namespace quornel {

namespace {

// The header is copied line by line, unchanged, up to the line "#". A last
// line without a line end gets one, and a last "#" without one still ends
// the header.
void copyheader(TextReader& in, TextWriter& out) {
  while (in.peek() != kEnd && !out.failed()) {
    if (in.peek() == '#' && (in.peek(1) == '\n' || in.peek(1) == kEnd)) {
      in.skip(in.peek(1) == '\n' ? 2 : 1);
      return;
    }
    if (!in.copyline(out)) out.put('\n');
  }
}

// The values that records depend on as the pass goes: the current layer
// group's scale, the current style's width and spacing, and the four
// numbers of the last text record, which a text record keeps where one of
// its own fails to parse. A stretch of records rewritten on its own starts
// with guesses for them; each becomes known where the stretch sets it.
struct Current {
  int lgi = 0, cni = 0;
  float hsf = 0, hcwf = 0, hcdf = 0;
  float v[4] = {};            // x1f, y1f, x2f, y2f
  bool scale = true;          // hsf and lgi are known
  bool style = true;          // hcwf, hcdf and cni are known
  unsigned slots = 0xF;       // bit i: v[i] is known

  // Values taken as a guess: each is used, and counts as unknown.
  static Current guessed(const Current& guess) {
    Current c = guess;
    c.scale = c.style = false;
    c.slots = 0;
    return c;
  }
  // Whether the values that records use are the same, bit for bit.
  bool samevalues(const Current& o) const {
    const float a[] = {hsf, hcwf, hcdf, v[0], v[1], v[2], v[3]};
    const float b[] = {o.hsf, o.hcwf, o.hcdf, o.v[0], o.v[1], o.v[2], o.v[3]};
    return std::memcmp(a, b, sizeof a) == 0;
  }
  bool complete() const { return scale && style && slots == 0xF; }
  // Takes what `later`, the values further on, knows.
  void update(const Current& later) {
    if (later.scale) lgi = later.lgi, hsf = later.hsf, scale = true;
    if (later.style) cni = later.cni, hcwf = later.hcwf, hcdf = later.hcdf, style = true;
    for (int i = 0; i < 4; ++i) {
      if (later.slots & (1u << i)) v[i] = later.v[i];
    }
    slots |= later.slots;
  }
};

// A text record of a stretch that used values from before the stretch,
// which the stretch took as a guess: the join keeps its line when they
// were right and writes it again when not.
struct Pending {
  std::size_t at, size;  // where its line stands in the stretch's output
  char tok[2];
  Textsize old;
  Current cur;     // what the stretch knew there, the record's numbers included
};

// What the pass carries from record to record.
struct Pass {
  Pass(TextReader& i, TextWriter& o, std::string_view s, std::int16_t h, const rwstate& t)
      : in(i), out(o), ss(s), hii(h), tables(t) {}
  TextReader& in;
  TextWriter& out;
  std::string_view ss;
  std::int16_t hii;
  const rwstate& tables;       // the header's tables and the replacement's measure
  Current cur;
  std::vector<Pending>* pending = nullptr;  // where a stretch keeps its pending texts
  std::string tok;         // a token that did not lie whole in the buffer
  std::string rest, scratch;
  char texttoken[2] = {};  // a text record's token, kept while its numbers are read
  // The length of the replacement text for the width, spacing and scale it
  // was last computed with: they change only at "lg" and "cn" tokens.
  float ch2f = 0;
  std::uint32_t ch2for[3] = {};
  bool ch2known = false;
};

// The length of the replacement text with the values `c`.
float replacementlength(Pass& p, const Current& c) {
  const std::uint32_t now[3] = {std::bit_cast<std::uint32_t>(c.hcwf),
                                std::bit_cast<std::uint32_t>(c.hcdf),
                                std::bit_cast<std::uint32_t>(c.hsf)};
  if (!p.ch2known || !std::equal(now, now + 3, p.ch2for)) {
    p.ch2f = textlength({p.tables.k2, p.tables.l2}, c.hcwf, c.hcdf, c.hsf);
    std::copy(now, now + 3, p.ch2for);
    p.ch2known = true;
  }
  return p.ch2f;
}

// Writes a text record with the old text's measure `old` and the values
// `c`, which are all known.
void writetextrecord(Pass& p, const char (&tok)[2], const Current& c, Textsize old) {
  const float ch1f = textlength(old, c.hcwf, c.hcdf, c.hsf);
  const float ch2f = replacementlength(p, c);
  const Shift s = anchorshift(ch1f, ch2f, c.v[2], c.v[3], p.hii);
  writetext(p.out, {tok, 2}, shifted(c.v[0], s.x3f), shifted(c.v[1], s.y3f), c.v[2], c.v[3],
            p.ss);
}

// The measure of the rest R of a text record's line, the old text. R is
// measured where it stands in the buffer when its line end is there too,
// else collected.
Textsize readold(Pass& p) {
  std::string_view span = p.in.span();
  if (std::size_t nl = scan::find(span.data(), span.size(), '\n'); nl < span.size()) {
    const Textsize old = measureold(span.substr(0, nl + 1));
    p.in.skip(nl + 1);
    return old;
  }
  p.rest.clear();
  if (!p.in.readline(p.rest)) p.rest += '\n';  // measured as if the line end were there
  return measureold(p.rest);
}

// A text record: four numbers, then the old text. Reading stops at the
// first number that does not parse; it and the ones after it keep the
// previous record's values.
void rewritetext(Pass& p) {
  Current& c = p.cur;
  const int read = readfloats(p.in, c.v, 4, p.scratch);
  c.slots |= (1u << read) - 1;
  const Textsize old = readold(p);
  const std::uint64_t at = p.out.written();
  writetextrecord(p, p.texttoken, c, old);
  if (c.complete()) return;
  const auto size = static_cast<std::size_t>(p.out.written() - at);
  p.pending->push_back({static_cast<std::size_t>(at), size, {p.texttoken[0], p.texttoken[1]},
                        old, c});
}

// A passed-through record: the token, a blank, the rest of its line as read
// (the white space after the token and the line end included), and one
// more line end, as the host expects. When the whole line is buffered it
// goes out in one piece.
void passthrough(Pass& p, std::string_view tok) {
  std::string_view s = p.in.span();
  if (std::size_t nl = scan::find(s.data(), s.size(), '\n'); nl < s.size()) {
    if (char* w = p.out.room(tok.size() + 1 + nl + 4)) {
      std::memcpy(w, tok.data(), tok.size());
      w[tok.size()] = ' ';
      std::memcpy(w + tok.size() + 1, s.data(), nl);
      std::memcpy(w + tok.size() + 1 + nl, "\r\n\r\n", 4);
      p.out.advance(tok.size() + 1 + nl + 4);
      p.in.skip(nl + 1);
      return;
    }
  }
  beginpassthrough(p.out, tok);
  p.in.copyline(p.out);
  endpassthrough(p.out);
}

// One token of the record section and whatever it takes with it. `tok` may
// lie in the reader's buffer, so it is used before the reader moves on.
void rewriterecord(Pass& p, std::string_view tok) {
  Current& c = p.cur;
  switch (recordof(tok)) {
    case Record::layergroup:
      if (std::optional<int> g = layergroupof(tok)) {
        c.lgi = *g, c.hsf = p.tables.hs[*g], c.scale = true;
      }
      return writealone(p.out, tok);
    case Record::layer:
    case Record::echo:
      return writealone(p.out, tok);
    case Record::textstyle:
      if (std::optional<int> n = textstyleof(tok)) {
        c.cni = *n, c.hcwf = p.tables.hcw[*n], c.hcdf = p.tables.hcd[*n], c.style = true;
      }
      return writealone(p.out, tok);
    case Record::text:
      std::memcpy(p.texttoken, tok.data(), 2);  // text tokens have two bytes
      return rewritetext(p);
    case Record::other:
      return passthrough(p, tok);
  }
}

// Rewrites records from the reader's position up to the first token that
// starts at or after the input offset `until`, or to the end of the input.
// Gives the offset where it stopped: that token's start, or the end.
std::uint64_t recordsuntil(Pass& p, std::uint64_t until) {
  for (;;) {
    skipspace(p.in);
    const std::uint64_t at = p.in.offset();
    if (at >= until || p.out.failed()) return at;
    std::string_view tok = nexttoken(p.in, p.tok);
    if (tok.empty()) return at;
    rewriterecord(p, tok);
  }
}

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
  Current cur;              // what it knew at its end
};

// A stretch writes into a string; its writer needs only room for a record
// or two (longer lines go through in pieces).
constexpr std::size_t kStretchBuffer = 16 << 10;

// The records of a stretch that ends `size` bytes after its start; `last`
// tells whether its reader's text ends the input. Sets where it stopped
// and gives how much of its output to keep.
std::uint64_t stretchrecords(Pass& p, std::size_t size, bool last, std::uint64_t base,
                             Stretch& s) {
  const std::uint64_t limit = 2 * std::uint64_t{size} + (1 << 16);
  for (;;) {
    skipspace(p.in);
    const std::uint64_t at = p.in.offset();
    // A stretch whose output grows far past its input (short records and
    // a long replacement) leaves the rest to the join, which streams it.
    if (at >= size || p.out.written() > limit) {
      s.overran = at < size;
      s.stop = base + at;
      return p.out.written();
    }
    const std::uint64_t mark = p.out.written();
    const std::size_t held = s.pending.size();
    const Current before = p.cur;
    rewriterecord(p, nexttoken(p.in, p.tok));
    if (p.in.pastend() && !last) {
      s.overran = true;
      s.stop = base + at;
      s.pending.resize(held);
      p.cur = before;
      return mark;
    }
  }
}

// Rewrites the stretch that starts at `text` and ends `size` bytes on;
// `text` runs on to the end of the block, and `last` tells whether that
// is the end of the input. `base` is the input offset of its start.
void rewritestretch(const rwstate& tables, std::string_view ss, std::int16_t hii,
                    const Current& guess, std::string_view text, std::size_t size, bool last,
                    std::uint64_t base, Stretch& s) {
  TextReader in(text);
  StringSink sink;
  sink.out.swap(s.out);  // keeps the room the string had
  sink.out.clear();
  sink.out.reserve(size + size / 2 + 4096);  // most drawings grow by a tenth to a third
  s.pending.clear();
  s.overran = false;
  TextWriter out(sink, kStretchBuffer);
  Pass p(in, out, ss, hii, tables);
  p.cur = Current::guessed(guess);
  p.pending = &s.pending;
  skipspace(in);
  s.first = base + in.offset();
  const std::uint64_t keep = stretchrecords(p, size, last, base, s);
  out.flush();
  sink.out.resize(keep);
  s.out.swap(sink.out);
  s.cur = p.cur;
}

// Writes a stretch's output, with the pending texts whose guess was wrong
// written again now that the values before it are known, and takes what
// it knew at its end.
void join(Pass& p, const Stretch& s) {
  std::size_t from = 0;
  for (const Pending& t : s.pending) {
    Current c = p.cur;
    c.update(t.cur);
    if (c.samevalues(t.cur)) continue;  // its line stands as the stretch wrote it
    p.out.writeplain(std::string_view(s.out).substr(from, t.at - from));
    writetextrecord(p, t.tok, c, t.old);
    from = t.at + t.size;
  }
  p.out.writeplain(std::string_view(s.out).substr(from));
  p.cur.update(s.cur);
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

// The record section, a block at a time. A small drawing, or the small
// rest of one, is not worth starting threads for: once a block that ends the input is under a quarter of the full
// size, the plain way takes the rest. The crew starts at the first block
// that needs it.
void rewriteblocks(Pass& p, const Split& split) {
  std::optional<Workers> crew;
  std::vector<Stretch> stretches(static_cast<std::size_t>(split.stretches));
  while (!p.out.failed()) {
    const std::uint64_t base = p.in.offset();
    const std::string_view block = p.in.readahead(split.batch);
    if (block.empty()) return;
    const bool last = p.in.drained() && block.size() == p.in.span().size();
    if (last && block.size() < split.batch / 4) return;
    const std::vector<std::size_t> bounds = cutblock(block, last, split.stretches);
    if (bounds.empty()) {  // a line longer than the block: the plain way past it
      recordsuntil(p, base + block.size());
      continue;
    }
    const int count = static_cast<int>(bounds.size()) - 1;
    if (!crew) crew.emplace(split.threads);
    crew->run(count, [&](int i) {
      rewritestretch(p.tables, p.ss, p.hii, p.cur, block.substr(bounds[i]),
                     bounds[i + 1] - bounds[i], last, base + bounds[i], stretches[i]);
    });
    std::uint64_t at = base;  // where one pass would stand now
    for (int i = 0; i < count && !p.out.failed(); ++i) {
      const Stretch& s = stretches[i];
      if (i == 0 || s.first == at) {
        join(p, s);
        at = s.stop;
        if (!s.overran) continue;
      }
      p.in.skip(at - p.in.offset());
      at = recordsuntil(p, base + bounds[i + 1]);
    }
    p.in.skip(at - p.in.offset());
  }
}

}  // namespace

void measurereplacementinto(rwstate& st, std::string_view ss) {
  Textsize t = measurereplacement(ss);
  st.k2 = t.k;
  st.l2 = t.l;
}

Split machinesplit() {
  const int threads = passthreads();
  if (threads == 1) return {};
  return {threads, threads, 256 << 10};
}

void rewriterecords(TextReader& in, TextWriter& out, std::string_view ss, std::int16_t hii,
                    rwstate& st, const Split& split) {
  writehd(out);
  copyheader(in, out);
  writeseparator(out);
  Pass p(in, out, ss, hii, st);
  p.cur.lgi = st.lgi, p.cur.cni = st.cni;
  p.cur.hsf = st.hsf, p.cur.hcwf = st.hcwf, p.cur.hcdf = st.hcdf;
  if (split.stretches > 0) {
    rewriteblocks(p, split);
  }
  recordsuntil(p, UINT64_MAX);
  st.lgi = p.cur.lgi, st.cni = p.cur.cni;
  st.hsf = p.cur.hsf, st.hcwf = p.cur.hcwf, st.hcdf = p.cur.hcdf;
  writealone(out, st.lgs);
  writealone(out, st.lys);
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Split& split) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first);
  scanheader(scan, st);
  measurereplacementinto(st, ss);
  MemorySource second(input);
  TextReader in(second);
  StringSink sink;
  TextWriter out(sink);
  rewriterecords(in, out, ss, hii, st, split);
  out.flush();
  return sink.out;
}

}  // namespace quornel
