#include "exchange/rewrite.h"

#include <cstdint>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/workers.h"

namespace quornel {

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
                    const rwstate& st, const Split& split) {
  writehd(out);
  copyheader(in, out);
  writeseparator(out);
  RecordPass p(in, out, {st, {ss, {st.k2, st.l2}}, hii});
  p.values.hsf = st.hsf, p.values.hcwf = st.hcwf, p.values.hcdf = st.hcdf;
  if (split.stretches > 0) {
    rewriteparallel(p, split);
  }
  p.until(UINT64_MAX);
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
