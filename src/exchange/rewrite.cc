/*
 * Runs the rewrite frame with a plain record pass, and chains header scan, measuring and rewrite
 * over bytes in memory.
 */
#include "exchange/rewrite.h"

#include <cstdint>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"

namespace quornel {

void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings) {
  rewritewith(in, out, settings, [](RecordPass& p) { p.until(UINT64_MAX); });
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Rewrite& rewrite) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first);
  scanheader(scan, st);
  // The scan has consumed the first source, so the rewrite, which needs st filled, reads the input
  // again from its start.
  MemorySource second(input);
  TextReader in(second);
  StringSink sink;
  TextWriter out(sink);
  rewrite(in, out, {st, {ss, measurereplacement(ss)}, hii});
  out.flush();
  return sink.out;
}

}  // namespace quornel
