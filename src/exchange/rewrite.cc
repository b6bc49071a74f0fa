/*
 * Chooses between the plain and the parallel pass for the record section, and runs the whole job
 * in memory, where the header scan must come first because the rewrite reads its tables.
 */
#include "exchange/rewrite.h"

#include <cstdint>

#include "exchange/format.h"
#include "exchange/header.h"
#include "exchange/measure.h"

namespace quornel {

void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings,
                    const Split& split) {
  rewritewith(in, out, settings, [&](RecordPass& p) {
    if (split.stretches > 0) {
      rewriteparallel(p, split);
    } else {
      p.until(UINT64_MAX);
    }
  });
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
  // Bytes still in the writer's buffer reach sink.out only here, before it is returned.
  out.flush();
  return sink.out;
}

}  // namespace quornel
