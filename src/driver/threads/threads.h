// How many threads a run uses: the driver's choice, handed to the parallel
// record pass and to the I/O threads (reading ahead and writing behind).
// On a drawing mostly of lines and other records passed through, four
// record threads give all that more of them give: past that the one
// thread that joins their output and the reading and writing set the
// pace. Text records cost the record threads many times as much
// as a passed-through line, so a drawing mostly of texts gets eight. The
// runs these counts rest on are in bench/README.md ("What the defaults
// rest on"). Each layer has a switch of its own, so that either can be
// measured alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quornel {

/// The default most record threads, and the most for a drawing that the
/// record pass finds to be mostly texts.
constexpr int kMostThreads = 4;
constexpr int kMostForTexts = 8;

/// The sizes of drawing that the pipeline of chunks (parallel/pipeline.h)
/// rewrites by default, on kPipeThreads threads in all: a drawing mostly of
/// texts from a little under the 1 MB drawings users have, where they gain
/// a seventh to a quarter, and any drawing from kPipeLinesFrom, to
/// kThreadsFrom. On a quiet machine the pipeline took 1.06 to 1.21 times
/// one thread's time on a 1 MB drawing mostly of lines and 1.01 to 1.08 on
/// a 2 MB one, where starting and waking its threads costs more than they
/// share, and 0.81 to 0.87 on a 2.65 MB one (bench/README.md, "Threads on a
/// 1 MB drawing" and "The pipeline on a drawing of lines, on a quiet
/// machine"). Below kPipeFrom, and a drawing of lines below kPipeLinesFrom,
/// runs on one thread, with no thread started at all.
constexpr std::uint64_t kPipeFrom = 768 << 10;
constexpr std::uint64_t kPipeLinesFrom = std::uint64_t{5} << 19;  // 2.5 MiB
constexpr int kPipeThreads = 4;

/// The fewest threads in all the pipeline runs on: with two (one beside
/// the caller's) a 1 MB drawing took 1.02 and 1.09 times one thread's time
/// (texts, lines), with three 0.91 and 1.01 (bench/README.md, "The
/// pipeline's threads as a most"), so that a setting or a machine that
/// leaves fewer gets the plain pass.
constexpr int kPipeFewest = 3;

/// The size from which a drawing is shared out by the block layer
/// (parallel/parallel.h) with its reading and writing threads. Below it the
/// pipeline, with the same reading and writing threads from kIoThreadsFrom,
/// was ahead of it or level on both bench drawings at every size measured,
/// by 4 to 15 per cent on texts and up to 17 on lines; from here it gains a
/// few per cent on texts and loses about as much on lines (bench/README.md,
/// "From the pipeline to the block layer").
constexpr std::uint64_t kThreadsFrom = std::uint64_t{32} << 20;

/// The threads for the block layer from the value of QUORNEL_THREADS
/// (`setting`, null when unset) and the machine's hardware threads
/// (`cores`, 0 when unknown): min(cores, most), at least 1, or 1 where the
/// drawing has fewer than kThreadsFrom `bytes`; a whole number from 1 to 64
/// in `setting` is the most of that, anything else is ignored. A setting
/// only ever takes threads away: on a drawing that the size rules leave to
/// one thread, more would start threads and hand blocks over for less work
/// than that costs, so that a larger setting would run slower than a
/// smaller one (bench/README.md, "The thread setting as a most"). One
/// means the plain pass on the caller's thread.
int threadsfor(const char* setting, unsigned cores, int most = kMostThreads,
               std::uint64_t bytes = kThreadsFrom);

/// The threads the pipeline starts beside the caller's on a drawing from
/// kPipeFrom to kThreadsFrom: kPipeThreads in all, no more than `setting`
/// (QUORNEL_THREADS, as threadsfor() reads it) and the machine's `cores`
/// (0 when unknown) allow, less the caller's; none, the plain pass, where
/// that leaves fewer than kPipeFewest in all.
int pipethreadsfor(const char* setting, unsigned cores);

/// The size from which a drawing rewritten on one record thread is read
/// ahead and written behind all the same: below it the two threads cost
/// more than the overlap gives (bench/README.md, "Reading and writing
/// beside one record thread").
constexpr std::uint64_t kIoThreadsFrom = std::uint64_t{4} << 20;

/// Whether the exchange file is read ahead and "temp.txt" written behind,
/// each on a thread of its own, from the value of QUORNEL_IO_THREADS
/// (`setting`, null when unset), the record threads (`records`), the
/// drawing's `bytes` and the machine's `cores` (0 when unknown): "1" yes
/// and "0" no, whatever the rest; anything else yes with more than one
/// record thread, and with one where the drawing has kIoThreadsFrom bytes
/// or more and the machine more than one core. So with neither variable
/// set to more, QUORNEL_THREADS=1 on a small drawing starts no thread at all.
bool iothreadsfor(const char* setting, int records, std::uint64_t bytes = 0,
                  unsigned cores = 0);

/// At most as many record threads as `cores` leave free beside the thread
/// that joins their output and, with `io`, the two I/O threads, but never
/// fewer than two where more than one was asked for: past that count a
/// record thread takes a processor from one of those, and every count
/// above it ran slower than the count itself (bench/README.md, "Record
/// threads beside the joining thread"). `records` of one stays one, and a
/// machine whose cores are unknown (0) caps nothing.
int freethreads(int records, unsigned cores, bool io);

/// The threads of a run, before its records are looked at.
struct Threads {
  int records = 1;      // threads of the record pass, the caller's included
  int textrecords = 1;  // the same for a drawing mostly of texts
  bool io = false;      // reading ahead and writing behind on threads of their own
  int pipe = 0;         // threads of the pipeline of chunks beside the caller's; none:
                        //   the block layer or the plain pass, as `records` says
  int textpipe = 0;     // the same for a drawing mostly of texts
};

/// Both, for a drawing of `bytes`, from the values of QUORNEL_THREADS and
/// QUORNEL_IO_THREADS (null when unset) and the machine's hardware threads,
/// which `cores` gives (0 when unknown) and which are asked for only where
/// a rule depends on them: not for a drawing under kPipeFrom, which runs on
/// the calling thread alone whatever the machine and the setting. From
/// kPipeFrom to kThreadsFrom the pipeline of chunks rewrites a drawing
/// mostly of texts (`textpipe`), and from kPipeLinesFrom any drawing
/// (`pipe`), with the I/O threads as iothreadsfor() gives them for one
/// record thread: from kIoThreadsFrom, or as QUORNEL_IO_THREADS says.
/// Where a setting or the machine leaves the pipeline too few threads, a
/// drawing from kIoThreadsFrom gets two record threads in the block layer
/// if it is mostly texts (`textrecords`), and the plain pass if not.
///
/// `forced`, the value of QUORNEL_FORCETHREADS (null when unset), is for
/// the tests: a whole number from 1 to 64 there is the count of record
/// threads for every drawing, whatever its size and QUORNEL_THREADS (the
/// processors left free still capping it), so that a drawing of a few
/// lines can be put through the block layer. Anything else is ignored.
Threads threadsof(const char* setting, const char* io, std::uint64_t bytes, unsigned (*cores)(),
                  const char* forced = nullptr);

/// threadsof() with this process's environment and machine: read once a
/// run.
Threads runthreads(std::uint64_t bytes);

/// Whether the first `bytes` of the record section, from its first record
/// on (past the white space before it, where the block layer's first block
/// starts), are mostly texts. Called at most once a run (by
/// pipethreadsof() or recordthreadsof(): where one looks, the other's
/// counts are the same).
using TextLook = std::function<bool(std::size_t bytes)>;

/// The look at the record section where the other choice is the plain
/// pass: reading a whole block ahead costs the plain pass fresh pages (2
/// to 4% of a drawing of lines), so it looks at 32 KiB, the pipeline's
/// chunk (bench/README.md, "From the pipeline to the block layer").
constexpr std::size_t kSmallLook = 32 << 10;

/// The record threads of the run whose threads are `t`, `block` the bytes
/// of the block layer's blocks: `t.textrecords` where that is more than
/// `t.records` and `look` finds the start of the record section mostly
/// texts; else `t.records`. The look is at the first block, which the
/// record threads would take first, or at kSmallLook where `t.records` is
/// the plain pass. Asks `look` nothing where the two counts are the same.
/// One means the plain pass on the caller's thread (or, with
/// pipethreadsof(), the pipeline).
int recordthreadsof(const Threads& t, std::size_t block, const TextLook& look);

/// The threads of the pipeline beside the caller's for the run whose
/// threads are `t`: `t.textpipe` where that is more than `t.pipe` and
/// `look` finds the record section's first kSmallLook bytes mostly texts,
/// else `t.pipe`. Asks `look` nothing where the two are the same. None:
/// recordthreadsof() says how the records go.
int pipethreadsof(const Threads& t, const TextLook& look);

}  // namespace quornel
