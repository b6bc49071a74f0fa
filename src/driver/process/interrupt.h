// Interrupts and the process around a run. A broken standard output and a
// file size limit become plain failed writes instead of ending the process.
// An interrupt (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; Windows: Ctrl+C, Ctrl+Break, the
// console being closed) that comes before the exchange file has been
// replaced removes the unfinished work file and then ends the process as
// the interrupt would have; one that comes after it leaves the run to end
// normally. Either way the drawing is the old one or the complete new one.
// The work file layer (files/files.cc and the platform's files.cc) tells this module what stands.
#pragma once

#include "handle.h"  // the platform's own, from src/driver/process/<platform>/

namespace quornel {

// The guard protocol between the work file (files/files.cc and the
// platform's files.cc) and this module, in the order of a run. Each platform keeps
// to it; what a platform may leave out is said where it may.
//
//   1. prepareprocess(), once, before any file is touched.
//   2. guardwork(path, Handle::none) before the work file's name exists:
//      before the call that creates the file under it, or that links a
//      nameless file to it. From then on an interrupt removes `path`, so no moment is
//      left in which the file stands unguarded. A create that fails (the
//      name was taken, say) calls unguardwork() and may start again at 2
//      with a new name. A nameless file needs no guard until it is named.
//   3. guardwork(path, handle) once the file is open, where the platform
//      removes an open file only through its handle (Windows); and
//      guardwork(path, Handle::none) again before that handle is closed.
//      Platforms that remove by name (POSIX) skip this step.
//   4. Exactly one ending:
//      - settlework(replace): the rename in the exchange file's place, with
//        interrupts held off. True: the run is settled, and a later
//        interrupt leaves it to end normally. False: the work file stays
//        complete, no longer guarded, for the caller to keep.
//      - unguardwork(): the file is gone (removed by its owner) or is kept
//        on purpose, under the fallback name.
//   After 4, guardwork() is not called again in the run, and unguardwork()
//   changes nothing.

/// Sets the process up for a run; call once, before any file is touched.
/// On POSIX it first opens /dev/null on each of descriptors 0, 1 and 2
/// that is closed, so that no file of the run takes their place, and tells
/// the console when standard output was one of them (markoutputclosed()
/// of words/console.h).
void prepareprocess();

/// From now on an interrupt removes `path` (a string that lives as long as
/// the run, and is not changed while it is guarded): steps 2 and 3 above.
/// `handle` is the open work file where the platform needs it to remove an
/// open file, else Handle::none.
void guardwork(const char* path, Handle handle);

/// The work file is no longer removed by an interrupt (it is gone, or it
/// stays on purpose): step 4, or a failed create in step 2.
void unguardwork();

/// Runs `replace(arg)` with interrupts held off: step 4. When it returns
/// true the run is settled: later interrupts leave the run to end normally.
/// When it returns false the work file stays (complete) and an interrupt
/// ends the process without touching it. Gives what `replace` gave.
bool settlework(bool (*replace)(void*), void* arg);

}  // namespace quornel
