// Interrupts and the process around a run. A broken standard output and a
// file size limit become plain failed writes instead of ending the process.
// An interrupt (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; Windows: Ctrl+C, Ctrl+Break, the
// console being closed) that comes before the exchange file has been
// replaced removes the unfinished work file and then ends the process as
// the interrupt would have; one that comes after it leaves the run to end
// normally. Either way the drawing is the old one or the complete new one.
// The work file layer (files_*.cc) tells this module what stands.
#pragma once

namespace quornel {

/// Sets the process up for a run; call once, before any file is touched.
void prepareprocess();

/// From now on an interrupt removes `path` (a string that lives as long as
/// the run). Called before the name is cleared and the file created, so no
/// moment is left in which the file stands unguarded. `handle` is the open
/// work file where the platform needs it to remove an open file, else -1;
/// called again with -1 once the file is closed.
void guardwork(const char* path, long long handle);

/// The work file is no longer removed by an interrupt (it is gone, or it
/// stays on purpose).
void unguardwork();

/// Runs `replace(arg)` with interrupts held off. When it returns true the
/// run is settled: later interrupts leave the run to end normally. When it
/// returns false the work file stays (complete) and an interrupt ends the
/// process without touching it. Gives what `replace` gave.
bool settlework(bool (*replace)(void*), void* arg);

}  // namespace quornel
