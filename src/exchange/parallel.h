// The record pass shared among threads: a layer beside the plain pass.
//
// The record section is read in blocks; each block is cut at line ends
// into stretches, which threads rewrite at once with plain passes of their
// own, and the results are joined in order. The promise: for every split,
// down to blocks of a few bytes, the output is the same bytes that one
// plain pass over the same input writes.
#pragma once

#include <cstddef>

#include "exchange/records.h"

namespace quornel {

/// How the record pass shares out its work: the input in blocks of `batch`
/// bytes, each cut at line ends into up to `stretches` stretches that
/// `threads` threads rewrite at once. No stretches: one record after
/// another on the calling thread. The output is the same either way.
struct Split {
  int threads = 1;
  int stretches = 0;
  std::size_t batch = 1 << 20;
};

/// The split for `threads` threads: a stretch per thread in blocks of 256
/// KiB, which keep every thread busy for a while and the buffers small.
/// One thread or fewer: no stretches, the plain pass alone.
Split splitfor(int threads);

/// Rewrites the records that `pass` reads, block by block as `split`
/// says, and leaves the small rest of the input (less than a quarter of a
/// block), if any, for `pass` to rewrite the plain way. What it writes,
/// with that rest, is what pass.until(UINT64_MAX) alone would write, and
/// `pass.values` end where they would. Stops early once the output fails.
void rewriteparallel(RecordPass& pass, const Split& split);

}  // namespace quornel
