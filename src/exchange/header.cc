#include "exchange/header.h"

#include <string>

#include "exchange/format.h"
#include "exchange/numbers.h"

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

}  // namespace

void scanheader(TextReader& in, rwstate& st) {
  std::string tok, scratch;
  while (readtoken(in, tok)) {
    if (Table t = tableof(tok); t != Table::none) readtable(in, t, st, scratch);
    switch (recordof(tok)) {
      case Record::layergroup:
        if (std::optional<int> g = layergroupof(tok)) st.lgi = *g;
        if (!st.lgnon) st.lgs = tok, st.lgnon = true;
        break;
      case Record::layer:
        if (!st.lynon) st.lys = tok, st.lynon = true;
        break;
      case Record::textstyle:
        if (std::optional<int> c = textstyleof(tok)) selectstyle(st, *c);
        break;
      default:
        break;
    }
    if (tok == "#") return;
  }
}

}  // namespace quornel
