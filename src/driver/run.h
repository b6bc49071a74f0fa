// The run sequence: banner, header scan, measuring the replacement text,
// record rewrite pass into "temp.txt", and the replacement of the exchange
// file "jwc_temp.txt" by it. On every failure the exchange file stays
// exactly as it was and one message says why.
#pragma once

#include <cstdint>
#include <string_view>

namespace quornel {

/// Exit statuses of the command.
enum Status : int {
  kReplaced = 0,      // the exchange file now holds the rewritten drawing
  kFileFailed = 1,    // a file could not be opened, read or written
  kNotReplaced = 255  // "temp.txt" is complete but took no one's place
};

/// Writes the banner, then rewrites "jwc_temp.txt" in the current
/// directory into "temp.txt". Returns kReplaced when "temp.txt" is complete
/// and on disk, or kFileFailed after printing the message (and removing an
/// incomplete "temp.txt").
Status rewritetexts(std::string_view ss, std::int16_t hii);

/// Puts "temp.txt" in the place of "jwc_temp.txt" in one step. Returns
/// kReplaced, or kNotReplaced after printing the message.
Status replaceexchange();

/// The whole command for `argv`: options, rewrite, replacement.
int runcommand(int argc, const char* const* argv);

}  // namespace quornel
