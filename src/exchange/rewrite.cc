#include "exchange/rewrite.h"

#include <cstdint>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"

namespace quornel {

void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings,
                    const Split& split) {
  writehd(out);
  copyheader(in, out);
  writeseparator(out);
  const rwstate& st = settings.tables;
  RecordPass p(in, out, settings);
  p.values = Values(st.hsf, st.hcwf, st.hcdf);
  if (split.stretches > 0) {
    rewriteparallel(p, split);
  } else {
    p.until(UINT64_MAX);
  }
  writesaved(out, st.lgs, st.lgsat, in);
  writesaved(out, st.lys, st.lysat, in);
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Split& split) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first);
  scanheader(scan, st);
  MemorySource second(input);
  TextReader in(second);
  StringSink sink;
  TextWriter out(sink);
  rewriterecords(in, out, {st, {ss, measurereplacement(ss)}, hii}, split);
  out.flush();
  return sink.out;
}

}  // namespace quornel
