// The command line: "/s" gives the replacement text, "/h" the alignment
// mode. Each argument is known by its first two bytes in any ASCII case;
// the arguments are looked at from the last to the first, so the leftmost
// of a repeated option decides. "/?", "-h" and "--help" ask for the usage,
// "--version" for the version; anything else is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quornel {

/// The longest replacement text, in bytes.
inline constexpr std::size_t kMaxText = 256;

struct Options {
  std::string ss;         // replacement text, whole: see fitreplacement()
  std::int16_t hii = 0;   // alignment mode: 1 middle, 2 end, else start
  bool help = false;      // "/?", "-h" or "--help" was given (and no --version left of it)
  bool version = false;   // "--version" was given (and no help option left of it)
};

/// Reads `argv[1]` to `argv[argc - 1]`.
Options parseoptions(int argc, const char* const* argv);

/// The mode that the number text of "/h" gives: the decimal number at its
/// start, truncated toward zero and cut to its low 16 bits; 0 when there is
/// no number or it does not fit a 64-bit integer.
std::int16_t alignmentmode(std::string_view number);

/// How many bytes of the Shift-JIS `text` a replacement keeps: all of a text
/// of kMaxText bytes or fewer; of a longer one kMaxText, or one less when
/// the walk from the start leaves the last kept byte a lead byte without its
/// second byte, so that no character is split.
std::size_t keptlength(std::string_view text);

/// `text` cut to keptlength(text) bytes, with a warning on standard error
/// when it was cut.
std::string fitreplacement(std::string text);

}  // namespace quornel
