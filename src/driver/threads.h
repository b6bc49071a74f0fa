// How many threads a run uses: the driver's choice, handed to the parallel
// record pass. Measured on 200 MB drawings, four record threads gave all
// that more of them give: past that the one thread that joins their
// output and the reading and writing set the pace.
#pragma once

namespace quornel {

/// The threads for the record pass from the value of QUORNEL_THREADS
/// (`setting`, null when unset) and the machine's hardware threads
/// (`cores`, 0 when unknown): a whole number from 1 to 64 as given,
/// anything else ignored for min(cores, 4), at least 1. One means the
/// plain pass on the caller's thread and no other thread at all.
int threadsfor(const char* setting, unsigned cores);

/// threadsfor() with this process's environment and machine.
int runthreads();

}  // namespace quornel
