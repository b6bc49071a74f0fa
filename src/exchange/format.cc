#include "exchange/format.h"

#include "exchange/numbers.h"
#include "text/sjis.h"

namespace quornel {

void skipspace(TextReader& in) {
  for (;;) {
    std::string_view s = in.span();
    if (s.empty()) return;
    std::size_t n = 0;
    while (n < s.size() && isspacebyte(static_cast<unsigned char>(s[n]))) ++n;
    in.skip(n);
    if (n < s.size()) return;
  }
}

bool readtoken(TextReader& in, std::string& tok) {
  tok.clear();
  skipspace(in);
  for (;;) {
    std::string_view s = in.span();
    if (s.empty()) break;
    std::size_t n = 0;
    while (n < s.size() && !isspacebyte(static_cast<unsigned char>(s[n]))) ++n;
    tok.append(s.substr(0, n));
    in.skip(n);
    if (n < s.size()) break;
  }
  return !tok.empty();
}

Table tableof(std::string_view tok) {
  if (tok == "hs") return Table::hs;
  if (tok == "hcw") return Table::hcw;
  if (tok == "hch") return Table::hch;
  if (tok == "hcd") return Table::hcd;
  return Table::none;
}

Record recordof(std::string_view tok) {
  std::string_view aa = mid(tok, 1, 2);
  if (aa == "lg") return Record::layergroup;
  if (aa == "ly") return Record::layer;
  if (aa == "lt" || aa == "lc" || aa == "pn") return Record::echo;
  if (aa == "cn") return Record::textstyle;
  if (tok.size() == 2 && tok[0] == 'c') {
    switch (tok[1]) {
      case 'h': case 'v': case 's': case 'r': case 'o': case 'p': case 't':
        return Record::text;
    }
  }
  return Record::other;
}

namespace {

// The number part of an "lg" or "cn" token: its 3rd to 12th byte.
std::optional<int> indexof(std::string_view tok, int base, int lo, int hi) {
  long long v = parseinteger(mid(tok, 3, 10), base);
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

std::optional<int> layergroupof(std::string_view tok) { return indexof(tok, 16, 0, 15); }
std::optional<int> textstyleof(std::string_view tok) { return indexof(tok, 10, 1, 10); }

void writehd(TextWriter& out) { out.write("hd\n"); }
void writeseparator(TextWriter& out) { out.write("#\n"); }

void writealone(TextWriter& out, std::string_view tok) {
  out.write(tok);
  out.put('\n');
}

void writetext(TextWriter& out, std::string_view tok, double x, double y, double dx,
               double dy, std::string_view text) {
  char num[kNumberChars];
  out.write(tok);
  for (double v : {x, y, dx, dy}) {
    out.put(' ');
    out.write({num, formatenumber(v, num)});
  }
  out.write(" \"");
  out.write(text);
  out.put('\n');
}

void beginpassthrough(TextWriter& out, std::string_view tok) {
  out.write(tok);
  out.put(' ');
}

void endpassthrough(TextWriter& out) { out.put('\n'); }

}  // namespace quornel
