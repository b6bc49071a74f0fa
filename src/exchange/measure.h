// Text length and anchor shift, in the exact order and precision the host's
// drawings were made with: 80-bit extended arithmetic, rounded to single
// precision wherever a result is kept as a float, and the new anchor
// rounded once, to double.
//
// A text of k bytes whose last character is l bytes wide is
// ((width + spacing) / 2 * k - spacing / 2 * l) * scale long: each byte is
// half a character pitch, less the spacing after the last character.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/sjis.h"

namespace quornel {

/// Byte length of a text and byte width of its last character.
struct Textsize {
  long long k = 0;
  long long l = 0;
};

/// The replacement text as given: k2 and l2 (l2 is 0 for an empty text).
Textsize measurereplacement(std::string_view ss);
/// The old text from the rest R of a text-record line: a blank, a double
/// quote, the text and the line end "\n" (which the caller supplies when the
/// input ended without one). Gives k1 and l1 (l1 is 1 for an empty text).
Textsize measureold(std::string_view r);
/// measureold() of an R of any length, fed in pieces to `walk`.
Textsize measureold(const JTailWalk& walk);

/// The length in drawing units with the current width, spacing and scale.
float textlength(Textsize t, float hcwf, float hcdf, float hsf);

/// How far the anchor moves: mode 1 keeps the middle of the text in place,
/// mode 2 its end, any other mode its start. No shift when the old length
/// `ch1f` is 0.
struct Shift {
  float x3f = 0, y3f = 0;
};
Shift anchorshift(float ch1f, float ch2f, float x2f, float y2f, std::int16_t hii);

/// One coordinate of the new anchor: summed in extended precision, rounded
/// once to double.
double shifted(float x1f, float x3f);

}  // namespace quornel
