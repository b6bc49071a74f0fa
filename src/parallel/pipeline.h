// The record pass as an ordered pipeline: a layer beside the plain pass and
// the block layer (parallel.h) for drawings of about one to thirty megabytes,
// where threads pay only if they touch little fresh memory and wait seldom.
//
// The calling thread reads the record section in chunks, cut at line ends,
// into a few slots that are used again and again; threads claim the chunks
// in order from a counter and rewrite each into its slot, with the values
// in force at its start guessed; and whichever thread finds that the chunk
// before its own is written writes every chunk that is ready, in order,
// straight from its slot. No block of the drawing and no whole output is
// held, and a thread that waits spins briefly before it sleeps.
//
// The promise: for every chunk size, down to a byte, every look-ahead and
// every count of threads, the output is the same bytes that one plain pass
// over the same input writes, and the pass's values and count of texts end
// where that pass leaves them. A guess that was wrong costs a chunk
// written again, never a wrong byte. Memory is bounded by the slots,
// whatever the input: a line longer than a chunk hands the rest of the
// drawing to the plain pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/records.h"

namespace quornel {

/// How the pipeline shares out the record section.
struct Pipe {
  int threads = 3;                     // threads started beside the caller's
  std::size_t chunkbytes = 32 << 10;   // a chunk ends at the last line end in its first
                                       //   chunkbytes bytes (a longer line: at its end)
  std::size_t lookahead = 4 << 10;     // bytes past its cut that a chunk's pass may read
  int slots = 0;                       // chunks in flight at most; 0: threads + 3
  bool blind = false;                  // every chunk guesses the values at the start of the
                                       //   record section, as if none before it were known:
                                       //   for the tests of a wrong guess
};

/// The pipeline of the driver's runs: chunks of 32 KiB (bench/README.md,
/// "Threads on a 1 MB drawing"); the sizes it runs for and its threads are
/// the driver's (driver/threads/threads.h).
inline constexpr Pipe kPipe{};

/// What the pipeline did, path by path: for the tests that show each way of
/// keeping the promise ran, and for the figures.
struct PipeTally {
  std::uint64_t chunks = 0;     // chunks read
  std::uint64_t taken = 0;      // chunks written as their thread rewrote them
  std::uint64_t guessed = 0;    // chunks rewritten again: a value they used was guessed wrong
  std::uint64_t shifted = 0;    // chunks rewritten again: a record of the chunk before ran
                                //   on into them
  std::uint64_t cutshort = 0;   // chunks rewritten again: a record may have read on past
                                //   their look-ahead, or their output grew large
  std::uint64_t swallowed = 0;  // chunks that a record of the chunk before ran over whole
  std::uint64_t longline = 0;   // 1 when a line longer than a chunk ended the chunks
  std::uint64_t handedon = 0;   // 1 when a record ran past a look-ahead even so: the rest
                                //   went to the plain pass from the chunks read
  std::uint64_t sleeps = 0;     // waits that went to sleep, all threads
  int threads = 0;              // threads started beside the caller's
};

/// Rewrites every record that `pass` reads, to the end of its input, as
/// pass.until(UINT64_MAX) alone would: the same bytes, with pass.values and
/// pass.texts ending as they would. Stops early once the output fails. An
/// exception of any thread is thrown here once every thread has ended.
PipeTally rewritepipeline(RecordPass& pass, const Pipe& pipe);

}  // namespace quornel
