// The rewrite of exchange/rewrite.h with its record section shared out
// among threads by the parallel layer or the pipeline: the same frame, the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "exchange/records.h"
#include "exchange/rewrite.h"
#include "parallel/parallel.h"
#include "parallel/pipeline.h"

namespace quornel {

/// Rewrites `in` to `out` as `settings` say, the record section shared out
/// as `split` says (no stretches: on the calling thread alone). Stops
/// early once `out` has failed; a read error shows in in.failed(). The
/// caller flushes `out`.
void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings,
                    const Split& split);

/// rewritebytes() of exchange/rewrite.h with the record section shared out
/// as `split` says.
std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Split& split);

/// rewritebytes() of exchange/rewrite.h with the record section through the
/// pipeline of chunks as `pipe` says.
std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Pipe& pipe);

}  // namespace quornel
