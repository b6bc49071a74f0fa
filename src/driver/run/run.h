// The run sequence: banner, header scan, measuring the replacement text,
// record rewrite pass into a work file, and the replacement of the exchange
// file "jwc_temp.txt" by it. On every failure the exchange file stays
// exactly as it was, one message on standard output says what failed and
// one line on standard error says why.
#pragma once

#include <cstdint>
#include <string_view>

namespace quornel {

/// The whole command for `argv`: options, rewrite, replacement. Gives the
/// exit status: a Status (outcome.h) for a run that rewrites
/// (rewritetexts() in run.cc) and for a dry run (dryrun.h), kSucceeded for
/// the usage and the version.
int runcommand(int argc, const char* const* argv);

}  // namespace quornel
