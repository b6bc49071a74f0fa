#include "exchange/header.h"

#include <string>

#include "bytes/numbers.h"
#include "exchange/format.h"

namespace quornel {

namespace {

float* firstentry(Table t, rwstate& st) {
  switch (t) {
    case Table::hs: return &st.hs[0];
    case Table::hcw: return &st.hcw[1];
    case Table::hch: return &st.hch[1];
    case Table::hcd: return &st.hcd[1];
    case Table::none: break;
  }
  return nullptr;
}

// Each entry is one conversion: one that finds no number leaves its entry
// as it was, and the next one starts at the byte that stopped it.
void readtable(TextReader& in, Table t, rwstate& st, std::string& scratch) {
  float* entry = firstentry(t, st);
  for (int i = 0; i < entriesof(t); ++i) {
    if (std::optional<float> v = readfloat(in, scratch)) entry[i] = *v;
  }
}

// In the header a style token also takes the scale of the group chosen last.
void selectstyle(rwstate& st, int cni) {
  st.cni = cni;
  st.hsf = st.hs[st.lgi];
  st.hcwf = st.hcw[cni];
  st.hcdf = st.hcd[cni];
}

// Keeps the first "lg" or "ly" token: its bytes (the head of a long one)
// and where it stands.
void save(std::string& saved, TokenPlace& at, bool& non, const std::string& tok,
          TokenPlace place) {
  if (non) return;
  saved = tok;
  at = place;
  non = true;
}

}  // namespace

bool scanheader(TextReader& in, rwstate& st) {
  std::string tok, scratch;
  for (;;) {
    skipspace(in);
    TokenPlace place{in.offset(), 0};
    if (!readtoken(in, tok)) return false;
    // A long token's head decides its kind; the rest is passed over.
    place.size = tok.size() + (tokengoeson(in, tok) ? skiptokenrest(in) : 0);
    if (Table t = tableof(tok); t != Table::none) readtable(in, t, st, scratch);
    switch (recordof(tok)) {
      case Record::layergroup:
        if (std::optional<int> g = layergroupof(tok)) st.lgi = *g;
        save(st.lgs, st.lgsat, st.lgnon, tok, place);
        break;
      case Record::layer:
        save(st.lys, st.lysat, st.lynon, tok, place);
        break;
      case Record::textstyle:
        if (std::optional<int> c = textstyleof(tok)) selectstyle(st, *c);
        break;
      default:
        break;
    }
    if (tok == "#") return true;
  }
}

}  // namespace quornel
