#include "exchange/records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "bytes/numbers.h"
#include "bytes/scan.h"
#include "exchange/format.h"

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
  const Anchor a = shiftedanchor(c.v(0), c.v(1), s);
  quornel::writetext(out_, {tok, 2}, {a.x, a.y, c.v(2), c.v(3)}, line_);
}

// A text record: four numbers, then the old text. Reading stops at the
// first number that does not parse; it and the ones after it keep the
// previous record's values.
void RecordPass::textrecord() {
  values.setnumbers([this](float* v) { return readfloats(in_, v, 4, scratch_); });
  if (hook) hook->oldtext(in_);
  ++texts;
  done_.old = readoldtext(in_);
  if (batching_) {  // never with a hook, which would want the line's offsets now
    if (out_.spare() >= reserved_ + textroom_) {
      Held& h = batch_[held_++];
      std::memcpy(h.tok, done_.tok, 2);
      h.old = done_.old;
      h.values = values;
      reserved_ += textroom_;
      if (held_ == kBatch) flushtexts();
      return;
    }
    flushtexts();
  }
  done_.from = out_.written();
  writetext(done_.tok, values, done_.old);
  done_.to = out_.written();
}

// Out of line: once in sixteen text records, and its loop would have
// every record's textrecord() save the registers it keeps.
[[gnu::noinline]] void RecordPass::flushtexts() {
  for (int i = 0; i < held_; ++i) writetext(batch_[i].tok, batch_[i].values, batch_[i].old);
  held_ = 0;
  reserved_ = 0;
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
  if (kind == Record::text && hook == nullptr) {  // the commonest, as bykind() takes it, in one jump
    done_.text = true;
    std::memcpy(done_.tok, tok.data(), 2);
    return textrecord();
  }
  if (held_ != 0 && kind != Record::text) flushtexts();  // before this record's output
  done_.text = false;
  bykind(kind, tok);
  if (hook) hook->done(done_);
}

std::uint64_t RecordPass::until(std::uint64_t offset) {
  batching_ = hook == nullptr;  // a hook is told of each record as it is written
  for (;;) {
#if defined(__SSE2__)  // the short cut of records_sse2.cc
    if (!out_.failed()) {
      if (offset == UINT64_MAX) {  // the plain pass: no token starts too late
        shortrecords<false>(offset);
      } else {
        shortrecords<true>(offset);
      }
    }
#endif
    const std::uint64_t at = nextrecord();
    if (at >= offset || out_.failed() || !record()) {
      flushtexts();
      batching_ = false;
      return at;
    }
  }
}

}  // namespace quornel
