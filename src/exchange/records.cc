#include "exchange/records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "exchange/format.h"
#include "exchange/numbers.h"
#include "exchange/scan.h"

namespace quornel {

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

void Values::take(const Values& later) {
  if (later.set_ & kScale) hsf_ = later.hsf_;
  if (later.set_ & kStyle) hcwf_ = later.hcwf_, hcdf_ = later.hcdf_;
  for (int i = 0; i < 4; ++i) {
    if (later.set_ & (kNumber << i)) v_[i] = later.v_[i];
  }
  set_ |= later.set_;
}

// Bit for bit: -0 is not 0, and a NaN is the NaN it was.
bool Values::samevalues(const Values& o) const { return bits() == o.bits(); }

void RecordPass::writetext(const char (&tok)[2], const Values& c, Textsize old) {
  const TextLengths::Lengths l = lengths_.of(old, c.hcwf(), c.hcdf(), c.hsf());
  const Shift s = anchorshift(l.factor, c.v(2), c.v(3));
  quornel::writetext(out_, {tok, 2},
                     {shifted(c.v(0), s.x3f), shifted(c.v(1), s.y3f), c.v(2), c.v(3)},
                     line_);
}

// A text record: four numbers, then the old text. Reading stops at the
// first number that does not parse; it and the ones after it keep the
// previous record's values.
void RecordPass::textrecord() {
  values.setnumbers([this](float* v) { return readfloats(in_, v, 4, scratch_); });
  if (hook) hook->oldtext(in_);
  if (settings_.sawtext && !settings_.sawtext->load(std::memory_order_relaxed)) {
    settings_.sawtext->store(true, std::memory_order_relaxed);
  }
  done_.old = readoldtext(in_);
  done_.from = out_.written();
  writetext(done_.tok, values, done_.old);
  done_.to = out_.written();
}

// One token of the record section and whatever it takes with it. `tok` may
// lie in the reader's buffer, so it is used before the reader moves on.
void RecordPass::bykind(Record kind, std::string_view tok) {
  switch (kind) {
    case Record::layergroup:
      if (std::optional<int> g = layergroupof(tok)) {
        values.setscale(settings_.tables.hs[*g]);
      }
      return writealone(out_, tok, in_);
    case Record::layer:
    case Record::echo:
      return writealone(out_, tok, in_);
    case Record::textstyle:
      if (std::optional<int> n = textstyleof(tok)) {
        values.setstyle(settings_.tables.hcw[*n], settings_.tables.hcd[*n]);
      }
      return writealone(out_, tok, in_);
    case Record::text:
      done_.text = true;
      std::memcpy(done_.tok, tok.data(), 2);  // text tokens have two bytes
      return textrecord();
    case Record::other:
      return quornel::passthrough(out_, tok, in_);
  }
}

std::uint64_t RecordPass::nextrecord() {
  skipshortspace(in_);
  return in_.offset();
}

bool RecordPass::record() {
  std::string_view tok = nexttoken(in_, tok_);
  if (tok.empty()) return false;
  recordfrom(recordof(tok), tok);
  return true;
}

void RecordPass::recordfrom(Record kind, std::string_view tok) {
  done_.text = false;
  bykind(kind, tok);
  if (hook) hook->done(done_);
}

// Most records of a drawing are lines passed through, such as
// " 197.3 -4839.821 3011.66 -3783.98", and most of the others start with
// a short token such as "ch". One look at the white space of the next
// sixteen bytes finds the token, which nextrecord() and nexttoken() would
// find, and its kind. A line passed through whose end lies in the buffer
// not far off goes out in one pass, straight into the output buffer, and
// the reader is moved once for a run of them; any other record starting
// with such a token is taken as record() takes it. The loop stops, with
// the reader on the white space before it, at a token that does not start
// and end in those sixteen bytes, at one that starts at or after `offset`,
// and once the output has failed, and leaves the rest to until().
template <bool kBounded>
void RecordPass::shortrecords(std::uint64_t offset) {
#if defined(__SSE2__)
  const char *taken, *p, *last, *late;  // the reader's position, the next record's
  auto look = [&] {                     // the buffer as the reader now holds it
    const std::string_view s = in_.span();
    if (s.size() < 32) return false;  // 16 to look at, and 16 after the token
    taken = p = s.data();
    last = p + s.size() - 32;  // the last place to look at
    // Where a token starts too late; beyond every start when `offset` is.
    const std::uint64_t before = offset - std::min(offset, in_.offset());
    late = before < s.size() ? p + before : p + s.size();
    return true;
  };
  if (!look()) return;
  // Output room: [out, w) is written and not yet handed over. It is asked
  // for record by record as passthrough() asks, so the output is flushed
  // where it would be. Only a flush fails, so the look at failed() that
  // until() takes before each record is taken where the room is asked
  // for: a flush that fails there lets this record go out, and then the
  // room is made too small for the next.
  char *out = nullptr, *w = nullptr, *room = nullptr;
  RecordHook* recordhook = hook;
  for (;;) {
    if (p > last) break;
    const unsigned space = scan::spacemask(p);
    const auto start = static_cast<unsigned>(__builtin_ctz(~space));  // 16 when all white
    const unsigned after = space >> start;
    if (after == 0 || (kBounded && p + start >= late)) break;
    const std::string_view tok(p + start, static_cast<unsigned>(__builtin_ctz(after)));
    const char* rest = tok.data() + tok.size();
    std::size_t n = 0;
    bool asked = false;  // whether a failed flush is this record's
    // Numbers, the most of them, start below "c": no other kind does.
    const Record kind = tok[0] < 'c' ? Record::other : recordof(tok);
    if (kind == Record::other) {
      if (static_cast<std::size_t>(room - w) < kPassRoom) {
        out_.advance(static_cast<std::size_t>(w - out));
        out = w;
        if (out_.failed()) break;
        asked = true;
        out = w = out_.room(kPassRoom);
        if (w) room = out_.failed() ? w + kPassRoom : w + out_.spare();
      }
      std::size_t wrote = 0;
      if (w) n = passline(w, tok, {rest, static_cast<std::size_t>(last + 32 - rest)}, wrote);
      w += wrote;
    }
    if (n != 0) {
      p = rest + n;
      if (!recordhook) continue;
      in_.skip(static_cast<std::size_t>(p - taken));
      out_.advance(static_cast<std::size_t>(w - out));
      done_.text = false;
      recordhook->done(done_);  // told with the reader and the output after the record
    } else {  // the usual way, and then a fresh look
      if (out_.failed() && !asked) break;  // at a flush for a line before
      in_.skip(static_cast<std::size_t>(rest - taken));
      out_.advance(static_cast<std::size_t>(w - out));
      recordfrom(kind, tok);
    }
    out = w = room = nullptr;
    recordhook = hook;
    if (out_.failed() || !look()) return;
  }
  in_.skip(static_cast<std::size_t>(p - taken));
  out_.advance(static_cast<std::size_t>(w - out));
#else
  (void)offset;
#endif
}

std::uint64_t RecordPass::until(std::uint64_t offset) {
  for (;;) {
    if (!out_.failed()) {
      if (offset == UINT64_MAX) {  // the plain pass: no token starts too late
        shortrecords<false>(offset);
      } else {
        shortrecords<true>(offset);
      }
    }
    const std::uint64_t at = nextrecord();
    if (at >= offset || out_.failed() || !record()) return at;
  }
}

}  // namespace quornel
