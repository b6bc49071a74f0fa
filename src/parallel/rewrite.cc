/*
 * Every entry point passes its way of walking the record section down as a callback: the
 * byte-string overloads wrap a stream rewrite, which hands its RecordPass to threads, the pipeline
 * or the caller.
 */
#include "parallel/rewrite.h"

#include <cstdint>

namespace quornel {

void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings,
                    const Split& split) {
  rewritewith(in, out, settings, [&](RecordPass& p) {
    if (split.stretches > 0) {
      rewriteparallel(p, split);
    } else {
      // A stretch count of 0 lands here, with the largest 64-bit value as the bound.
      p.until(UINT64_MAX);
    }
  });
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Split& split) {
  // The lambda selects the overload taking a callback, so this does not call itself.
  return rewritebytes(input, ss, hii, [&](TextReader& in, TextWriter& out, const Settings& s) {
    rewriterecords(in, out, s, split);
  });
}

std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Pipe& pipe) {
  return rewritebytes(input, ss, hii, [&](TextReader& in, TextWriter& out, const Settings& s) {
    rewritewith(in, out, s, [&](RecordPass& p) { rewritepipeline(p, pipe); });
  });
}

}  // namespace quornel
