// The dry run (-n, --dry-run): the lock and both passes as a run makes
// them, and a report on standard output in place of "temp.txt": a line for
// each text record that a run would change, then one summary line. Nothing
// is written, renamed or created, and no banner goes out.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/run.h"

namespace quornel {

/// Reports what a run with the text `ss` and the mode `hii` would change.
/// kReplaced once the report is written; kFileFailed after the message.
Status dryrun(std::string_view ss, std::int16_t hii);

}  // namespace quornel
