// The small drawing that the argument tables run on, what a run makes of
// it, and the words a dry run says of it: one text record, so that each
// case's bytes can be written out by hand.
#pragma once

#include <string>

#include "e2e_harness.h"

namespace e2e::small {

// Scale 1, width 4, spacing 2: a text of k bytes whose last character is l
// bytes wide is 3k - l long. The one text record, at line 8: anchor (100,
// 50), vector (8, 0), old ABC, 8 long. ABCDE is 14 long: mode 1 moves the
// anchor to 97, mode 2 to 94; mode 0, and every value that acts as it,
// keeps 100.
inline const std::string kHeader =
    "hs 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\nhcw 4 4 4 4 4 4 4 4 4 4\r\n"
    "hcd 2 2 2 2 2 2 2 2 2 2\r\nlg0\r\nly0\r\ncn1\r\n#\r\n";
inline const std::string kDrawing = kHeader + "ch 100 50 8 0 \"ABC\r\n";

// The drawing with its text record's anchor at `x` and its text `text`.
inline std::string rewritten(const std::string& x, const std::string& text) {
  return "hd\r\n" + kHeader + "ch " + x + " 5.000000e+01 8.000000e+00 0.000000e+00 \"" + text +
         "\r\nlg0\r\nly0\r\n";
}

// The line end of what people read: CR LF on Windows.
inline std::string lines(const std::string& s) {
  if (!e2e::windows()) return s;
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The summary of a dry run over kDrawing that finds `after` would be written.
inline std::string summary(const std::string& after) {
  return "1 text record, 0 other records, " + std::to_string(kDrawing.size()) +
         " bytes; a run would write " + std::to_string(after.size()) +
         " bytes (dry run: nothing was changed)\n";
}

}  // namespace e2e::small
