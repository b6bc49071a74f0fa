#include "exchange/rewrite.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/numbers.h"
#include "exchange/scan.h"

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

// What the pass carries from record to record besides rwstate.
struct Pass {
  Pass(TextReader& i, TextWriter& o, std::string_view s, std::int16_t h, rwstate& r)
      : in(i), out(o), ss(s), hii(h), st(r) {}
  TextReader& in;
  TextWriter& out;
  std::string_view ss;
  std::int16_t hii;
  rwstate& st;
  float x1f = 0, y1f = 0, x2f = 0, y2f = 0;  // kept when a number fails
  std::string tok;         // a token that did not lie whole in the buffer
  std::string rest, scratch;
  char texttoken[2] = {};  // a text record's token, kept while its numbers are read
  // The length of the replacement text for the width, spacing and scale it
  // was last computed with: they change only at "lg" and "cn" tokens.
  float ch2f = 0;
  std::uint32_t ch2for[3] = {};
  bool ch2known = false;
};

// The length of the replacement text with the current values.
float replacementlength(Pass& p) {
  const rwstate& st = p.st;
  const std::uint32_t now[3] = {std::bit_cast<std::uint32_t>(st.hcwf),
                                std::bit_cast<std::uint32_t>(st.hcdf),
                                std::bit_cast<std::uint32_t>(st.hsf)};
  if (!p.ch2known || !std::equal(now, now + 3, p.ch2for)) {
    p.ch2f = textlength({st.k2, st.l2}, st.hcwf, st.hcdf, st.hsf);
    std::copy(now, now + 3, p.ch2for);
    p.ch2known = true;
  }
  return p.ch2f;
}

// A text record: four numbers, then the rest R of the line, the old text.
// Reading stops at the first number that does not parse; it and the ones
// after it keep the previous record's values.
void rewritetext(Pass& p) {
  float v[4] = {p.x1f, p.y1f, p.x2f, p.y2f};
  readfloats(p.in, v, 4, p.scratch);
  p.x1f = v[0], p.y1f = v[1], p.x2f = v[2], p.y2f = v[3];
  // R is measured where it stands in the buffer when its line end is there
  // too, else collected.
  Textsize old;
  std::string_view span = p.in.span();
  if (std::size_t nl = scan::find(span.data(), span.size(), '\n'); nl < span.size()) {
    old = measureold(span.substr(0, nl + 1));
    p.in.skip(nl + 1);
  } else {
    p.rest.clear();
    if (!p.in.readline(p.rest)) p.rest += '\n';  // measured as if the line end were there
    old = measureold(p.rest);
  }
  const rwstate& st = p.st;
  float ch1f = textlength(old, st.hcwf, st.hcdf, st.hsf);
  float ch2f = replacementlength(p);
  Shift s = anchorshift(ch1f, ch2f, p.x2f, p.y2f, p.hii);
  writetext(p.out, {p.texttoken, 2}, shifted(p.x1f, s.x3f), shifted(p.y1f, s.y3f), p.x2f,
            p.y2f, p.ss);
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
  rwstate& st = p.st;
  switch (recordof(tok)) {
    case Record::layergroup:
      if (std::optional<int> g = layergroupof(tok)) st.lgi = *g, st.hsf = st.hs[*g];
      return writealone(p.out, tok);
    case Record::layer:
    case Record::echo:
      return writealone(p.out, tok);
    case Record::textstyle:
      if (std::optional<int> c = textstyleof(tok)) {
        st.cni = *c;
        st.hcwf = st.hcw[*c];
        st.hcdf = st.hcd[*c];
      }
      return writealone(p.out, tok);
    case Record::text:
      std::memcpy(p.texttoken, tok.data(), 2);  // text tokens have two bytes
      return rewritetext(p);
    case Record::other:
      return passthrough(p, tok);
  }
}

}  // namespace

void measurereplacementinto(rwstate& st, std::string_view ss) {
  Textsize t = measurereplacement(ss);
  st.k2 = t.k;
  st.l2 = t.l;
}

void rewriterecords(TextReader& in, TextWriter& out, std::string_view ss, std::int16_t hii,
                    rwstate& st) {
  writehd(out);
  copyheader(in, out);
  writeseparator(out);
  Pass p(in, out, ss, hii, st);
  for (std::string_view tok; !out.failed() && !(tok = nexttoken(in, p.tok)).empty();) {
    rewriterecord(p, tok);
  }
  writealone(out, st.lgs);
  writealone(out, st.lys);
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first);
  scanheader(scan, st);
  measurereplacementinto(st, ss);
  MemorySource second(input);
  TextReader in(second);
  StringSink sink;
  TextWriter out(sink);
  rewriterecords(in, out, ss, hii, st);
  out.flush();
  return sink.out;
}

}  // namespace quornel
