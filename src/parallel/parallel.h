// The record pass shared among threads: a layer beside the plain pass.
//
// The record section is read in blocks; each block is cut at line ends
// into stretches, which threads rewrite at once with plain passes of their
// own, and the results are joined in order, the join of one block beside
// the rewrite of the next. The promise: for every split,
// down to blocks of a few bytes, the output is the same bytes that one
// plain pass over the same input writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/records.h"

namespace quornel {

/// How the record pass shares out its work: the input in blocks of
/// `blockbytes` bytes, each cut at line ends into up to `stretches` stretches that
/// `threads` threads rewrite at once, beside the calling thread, which
/// reads the blocks and joins their output; with one thread the calling
/// thread rewrites each block's stretches itself before it joins the block
/// before, an order fixed for the tests. No stretches: one record after
/// another on the calling thread. The output is the same every way. The
/// counts are the driver's (driver/threads/threads.h): the layer takes
/// them as they are given.
/// The bytes of a block: enough to keep every thread busy for a while,
/// few enough to keep the buffers small.
inline constexpr std::size_t kBlockBytes = 256 << 10;

struct Split {
  int threads = 1;
  int stretches = 0;
  std::size_t blockbytes = kBlockBytes;
};

/// The split for `threads` threads: a stretch per thread in blocks of
/// kBlockBytes. One thread or fewer: no stretches, the plain pass alone,
/// whatever the drawing.
Split splitfor(int threads);

/// True when a quarter or more of the lines of `block` start with the
/// token of a text record: such a drawing keeps more threads busy (the
/// driver looks at its first records with it).
bool mostlytexts(std::string_view block);

/// What the layer did with a drawing, path by path: figures for the tests
/// that prove each way of keeping the promise ran, and for nothing else.
struct Tally {
  std::uint64_t blocks = 0;      // blocks cut into stretches and shared out
  std::uint64_t longlines = 0;   // blocks without a line end, rewritten the plain way
  std::uint64_t taken = 0;       // stretches whose output the join took
  std::uint64_t redone = 0;      // stretches the join rewrote the plain way, as they did
                                 //   not start where one pass stood
  std::uint64_t blockends = 0;   // taken stretches cut short before a record that
                                 //   reached the end of their block
  std::uint64_t outgrown = 0;    // taken stretches cut short as their output grew large
  std::uint64_t rewritten = 0;   // text lines of taken stretches written again: the
                                 //   values they guessed were wrong
  std::uint64_t settled = 0;     // text lines of taken stretches that the crew wrote
                                 //   again before the join, with the values the
                                 //   stretches before them in their block ended with
  std::uint64_t restbytes = 0;   // input bytes at the end left to the plain pass
  std::uint64_t stale = 0;       // blocks whose guess was not what one pass had at
                                 //   their start (the block before changed a value
                                 //   where its own stretches did not show it)
  std::uint64_t crossed = 0;     // blocks that a record of the block before ran into
  int crew = 0;                  // record threads the crew was started with, none: 0
};

/// Rewrites every record that `pass` reads, to the end of its input,
/// block by block as `split` says, the small rest of the input (less than
/// a quarter of a block) the plain way: the bytes that pass.until(UINT64_MAX)
/// alone would write, with `pass.values` ending where they would. Stops
/// early once the output fails. Gives what it did.
Tally rewriteparallel(RecordPass& pass, const Split& split);

}  // namespace quornel
