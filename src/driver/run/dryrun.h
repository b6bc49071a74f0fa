// The dry run (-n, --dry-run): the lock and both passes as a run makes
// them, and a report on standard output in place of "temp.txt": a line for
// each text record that a run would change, then one summary line, in the
// locale's encoding. Nothing is written or renamed, and no banner goes
// out; the one file created, to try the directory, is removed at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run/outcome.h"

namespace quornel {

struct BackupAsked;  // steps.h

/// Reports what a run with the replacement `text` and the alignment `mode`
/// (and the `backup` that -b asks for, or none) would change. First it tries what a run
/// needs that can be tried without a change: the lock, a work file in this
/// directory (made and removed again; on Linux it never has a name), the
/// right to replace the drawing, the backup's name. kSucceeded once the
/// report is written; kFileFailed after the message, or after "a run would
/// fail: ..." on standard error where a run would fail.
Status dryrun(std::string_view text, std::int16_t mode, const BackupAsked* backup);

}  // namespace quornel
