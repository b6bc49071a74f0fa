// The command line: "/s" gives the replacement text, "/h" the alignment
// mode. Each argument is known by its first two bytes in any ASCII case;
// the arguments are looked at from the last to the first, so the leftmost
// of a repeated option decides. Anything else is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quornel {

struct Options {
  std::string ss;         // replacement text, at most 256 bytes
  std::int16_t hii = 0;   // alignment mode: 1 middle, 2 end, else start
  bool help = false;      // "/?" or "--help" was given
};

/// Reads `argv[1]` to `argv[argc - 1]`.
Options parseoptions(int argc, const char* const* argv);

/// The mode that the number text of "/h" gives: the decimal number at its
/// start, truncated toward zero and cut to its low 16 bits; 0 when there is
/// no number or it does not fit a 64-bit integer.
std::int16_t alignmentmode(std::string_view number);

}  // namespace quornel
