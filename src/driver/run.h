// The run sequence: banner, header scan, measuring the replacement text,
// record rewrite pass into "temp.txt", and the replacement of the exchange
// file "jwc_temp.txt" by it. On every failure the exchange file stays
// exactly as it was, one message on standard output says what failed and
// one line on standard error says why.
#pragma once

#include <cstdint>
#include <string_view>

namespace quornel {

/// Exit statuses of the command.
enum Status : int {
  kReplaced = 0,      // the exchange file now holds the rewritten drawing
  kFileFailed = 1,    // a file could not be opened, read or written (or the help not written)
  kUsage = 2,         // an unknown option: nothing was opened
  kNotReplaced = 255  // "temp.txt" is complete but took no one's place
};

/// Writes the banner, then, holding the current directory against a second
/// run, rewrites "jwc_temp.txt" into "temp.txt" and puts it in the exchange
/// file's place. Returns kReplaced; or kFileFailed after the message (the
/// drawing as it was, no "temp.txt" left); or kNotReplaced after the
/// message (the drawing as it was, the complete "temp.txt" beside it).
/// Every failure also gives its reason on standard error.
Status rewritetexts(std::string_view ss, std::int16_t hii);

/// The whole command for `argv`: options, rewrite, replacement.
int runcommand(int argc, const char* const* argv);

}  // namespace quornel
