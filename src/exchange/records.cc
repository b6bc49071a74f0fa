#include "exchange/records.h"

#include <cstring>
#include <optional>

#include "exchange/format.h"
#include "exchange/numbers.h"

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

void RecordPass::writetext(const char (&tok)[2], const Values& c, Textsize old) {
  const TextLengths::Lengths l = lengths_.of(old, c.hcwf, c.hcdf, c.hsf);
  const Shift s = anchorshift(l.factor, c.v[2], c.v[3]);
  quornel::writetext(out_, {tok, 2}, {shifted(c.v[0], s.x3f), shifted(c.v[1], s.y3f), c.v[2], c.v[3]},
                     settings_.replacement.ss);
}

// A text record: four numbers, then the old text. Reading stops at the
// first number that does not parse; it and the ones after it keep the
// previous record's values.
void RecordPass::rewritetext() {
  const int read = readfloats(in_, values.v, 4, scratch_);
  done_.sets = ((1u << read) - 1) * kSetsNumber;
  done_.old = readoldtext(in_);
  done_.from = out_.written();
  writetext(done_.tok, values, done_.old);
  done_.to = out_.written();
}

// One token of the record section and whatever it takes with it. `tok` may
// lie in the reader's buffer, so it is used before the reader moves on.
void RecordPass::rewriterecord(std::string_view tok) {
  Values& c = values;
  switch (recordof(tok)) {
    case Record::layergroup:
      if (std::optional<int> g = layergroupof(tok)) {
        c.hsf = settings_.tables.hs[*g];
        done_.sets = kSetsScale;
      }
      return writealone(out_, tok, in_);
    case Record::layer:
    case Record::echo:
      return writealone(out_, tok, in_);
    case Record::textstyle:
      if (std::optional<int> n = textstyleof(tok)) {
        c.hcwf = settings_.tables.hcw[*n], c.hcdf = settings_.tables.hcd[*n];
        done_.sets = kSetsStyle;
      }
      return writealone(out_, tok, in_);
    case Record::text:
      done_.text = true;
      std::memcpy(done_.tok, tok.data(), 2);  // text tokens have two bytes
      return rewritetext();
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
  done_.sets = 0;
  done_.text = false;
  rewriterecord(tok);
  if (hook) hook->done(done_);
  return true;
}

std::uint64_t RecordPass::until(std::uint64_t offset) {
  for (;;) {
    const std::uint64_t at = nextrecord();
    if (at >= offset || out_.failed() || !record()) return at;
  }
}

}  // namespace quornel
