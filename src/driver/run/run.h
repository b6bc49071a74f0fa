// The run sequence: banner, header scan, measuring the replacement text,
// record rewrite pass into "temp.txt", and the replacement of the exchange
// file "jwc_temp.txt" by it. On every failure the exchange file stays
// exactly as it was, one message on standard output says what failed and
// one line on standard error says why.
#pragma once

#include <cstdint>
#include <string_view>

namespace quornel {

/// Exit statuses of the command. Each outcome has its name; the three that
/// succeed share the status 0.
enum Status : int {
  kReplaced = 0,      // the exchange file now holds the rewritten drawing
  kShown = 0,         // the help or the version was written
  kReported = 0,      // a dry run's report was written
  kFileFailed = 1,    // a file could not be opened, read or written (or the help not written)
  kUsage = 2,         // an unknown option: nothing was opened
  kNotReplaced = 255  // "temp.txt" is complete but took no one's place
};

/// The whole command for `argv`: options, rewrite, replacement. Gives the
/// exit status: a Status for a run that rewrites (rewritetexts() in
/// run.cc) and for a dry run (dryrun.h), kShown for the usage and the
/// version.
int runcommand(int argc, const char* const* argv);

}  // namespace quornel
