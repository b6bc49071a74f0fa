// Text length and anchor shift, in the exact order and precision the host's
// drawings were made with: 80-bit extended arithmetic, rounded to single
// precision wherever a result is kept as a float, and the new anchor
// rounded once, to double.
//
// A text of k bytes whose last character is l bytes wide is
// ((width + spacing) / 2 * k - spacing / 2 * l) * scale long: each byte is
// half a character pitch, less the spacing after the last character.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "text/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quornel {

// The names the arithmetic goes by, one line each (docs/ARCHITECTURE.md
// has them beside the formulas):
//   k1, k2      the byte length of the old text and of the replacement
//   l1, l2      the byte width of the last character of the old text and of
//               the replacement (l2 is 0 for an empty replacement)
//   ch1f, ch2f  the length in drawing units of the old text and of the
//               replacement, with the width, spacing and scale in force
//   x1f, y1f    a text record's first two numbers: its anchor
//   x2f, y2f    its last two: the vector along the text
//   x3f, y3f    how far the anchor moves along x and y

/// What a text's length is made of, both in bytes: k1 and l1 of the old
/// text, k2 and l2 of the replacement.
struct Textsize {
  long long bytes = 0;          // k: byte length of the text
  long long lastcharbytes = 0;  // l: byte width of its last character
};

/// The replacement text as given: k2 and l2 (l2 is 0 for an empty text).
Textsize measurereplacement(std::string_view ss);
/// The old text from the rest R of a text-record line: a blank, a double
/// quote, the text and the line end "\n" (which the caller supplies when the
/// input ended without one). Gives k1 = R's bytes - 3 and l1 = the bytes of
/// R's tail after all characters but two, less 1 (1 for an empty text).
Textsize measureold(std::string_view r);
/// measureold() of the R that starts `span` and ends with its first "\n",
/// where jlinetail() takes that line: R's length in `length`, else a
/// `length` of 0 and nothing measured.
inline Textsize measureoldline(std::string_view span, std::size_t& length) {
  const LineTail t = jlinetail(span, 2);
  length = t.length;
  return {static_cast<long long>(t.length) - 3, t.tail - 1};
}
/// measureold() of an R of any length, fed in pieces to `walk`.
Textsize measureold(const JTailWalk& walk);

/// The length in drawing units with the current width `hcwf` and spacing
/// `hcdf` (drawing units before scaling) and scale `hsf`.
float textlength(Textsize t, float hcwf, float hcdf, float hsf);

/// How far the anchor moves, in drawing units: mode 1 keeps the middle of
/// the text in place, mode 2 its end, any other mode its start. The lengths
/// `ch1f` (old) and `ch2f` (new) and the vector (`x2f`, `y2f`) are in
/// drawing units too. No shift when `ch1f` is 0.
struct Shift {
  float x3f = 0, y3f = 0;  // the anchor shift along x and y
};
Shift anchorshift(float ch1f, float ch2f, float x2f, float y2f, std::int16_t hii);

/// anchorshift() in two steps: what depends on the lengths and the mode
/// alone, then the shift along the vector; the same values.
struct Shiftfactor {
  float z = 0;         // the share of the vector the anchor moves by
  bool moves = false;  // false: no shift at all
};
Shiftfactor shiftfactor(float ch1f, float ch2f, std::int16_t hii);
inline Shift anchorshift(Shiftfactor f, float x2f, float y2f);

/// textlength() of a text record's old text and of the replacement, and
/// shiftfactor() of the two with the alignment mode `hii`, remembered for
/// as long as the width, spacing and scale stay (they change only at "lg"
/// and "cn" tokens): the replacement's length, and for old texts of up to
/// 63 bytes, by their byte count and last character's width (of which a
/// drawing's texts have few), the old length and the factor. Always the
/// values those functions give.
class TextLengths {
 public:
  TextLengths(Textsize replacement, std::int16_t hii) : replacement_(replacement), hii_(hii) {}
  struct Lengths {
    float ch1f;  // the old text's
    float ch2f;  // the replacement's
    Shiftfactor factor;
  };
  Lengths of(Textsize old, float hcwf, float hcdf, float hsf) {
    // Inline where the values are remembered, as they are for nearly all.
    if (generation_ != 0 && std::bit_cast<std::uint32_t>(hcwf) == for_[0] &&
        std::bit_cast<std::uint32_t>(hcdf) == for_[1] &&
        std::bit_cast<std::uint32_t>(hsf) == for_[2] &&
        static_cast<unsigned long long>(old.bytes) < kBytes &&
        static_cast<unsigned long long>(old.lastcharbytes) < kWidths) {
      const Entry& e = entries_[old.bytes * kWidths + old.lastcharbytes];
      if (e.generation == generation_) return {e.length, ch2f_, e.factor};
    }
    return computed(old, hcwf, hcdf, hsf);
  }

 private:
  Lengths computed(Textsize old, float hcwf, float hcdf, float hsf);

  static constexpr long long kBytes = 64, kWidths = 4;
  struct Entry {
    std::uint32_t generation = 0;  // valid when it is generation_
    float length = 0;
    Shiftfactor factor;
  };
  Textsize replacement_;
  std::int16_t hii_;
  float ch2f_ = 0;
  std::uint32_t for_[3] = {};      // the bits of the width, spacing and scale
  std::uint32_t generation_ = 0;   // 0: none yet
  Entry entries_[kBytes * kWidths];
};

/// One coordinate of the new anchor: summed in extended precision, rounded
/// once to double (in double precision where that gives the same bits).
inline double shifted(float x1f, float x3f);

// Inline, as a text record needs them every time.

namespace measuredetail {
// Rounding through memory: a 32-bit x87 build may otherwise keep a "float"
// in an 80-bit register, and the stored precision is part of the result.
// Where floats are evaluated as floats (every SSE build), the conversion
// itself rounds, and the value stays in its register.
inline float single(long double v) {
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
  return static_cast<float>(v);
#else
  volatile float f = static_cast<float>(v);
  return f;
#endif
}
}  // namespace measuredetail

inline Shift anchorshift(Shiftfactor f, float x2f, float y2f) {
  using extended = long double;
  if (!f.moves) return {};
  return {measuredetail::single(extended{f.z} * x2f), measuredetail::single(extended{f.z} * y2f)};
}

namespace measuredetail {
// The sum in extended precision, rounded to double through memory: the
// host's own steps, and the only way where the sum of two floats is not
// exact in a double.
inline double extendedsum(float x1f, float x3f) {
  using extended = long double;
  volatile double d = static_cast<double>(extended{x1f} + x3f);
  return d;
}
}  // namespace measuredetail

// Where doubles are summed in double precision (SSE2), the sum s of two
// floats is rounded to double and its error e found by TwoSum: a + b = s +
// e exactly, for any two doubles whose sum does not overflow, as no sum of
// two floats does. When e is 0 the sum is exact in a double, so the
// extended sum is that same exact value and rounds to s: the same bits,
// signed zeros included. Any other sum (the operands' exponents more than
// 28 apart, where the extended sum may round twice) and every infinity and
// NaN, whose e is not 0 (a NaN compares unequal), go the extended way.
#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
#define QUORNEL_EXACT_SUMS 1
#endif

inline double shifted(float x1f, float x3f) {
#if defined(QUORNEL_EXACT_SUMS)
  const double a = x1f, b = x3f;
  const double sum = a + b;
  const double bpart = sum - a;
  const double error = (a - (sum - bpart)) + (b - bpart);
  if (error == 0) return sum;
#endif
  return measuredetail::extendedsum(x1f, x3f);
}

/// Both coordinates of the new anchor: shifted(x1f, s.x3f) and
/// shifted(y1f, s.y3f), the two sums side by side.
struct Anchor {
  double x, y;
};
inline Anchor shiftedanchor(float x1f, float y1f, Shift s) {
#if defined(QUORNEL_EXACT_SUMS)
  const __m128d a = _mm_cvtps_pd(_mm_setr_ps(x1f, y1f, 0, 0));
  const __m128d b = _mm_cvtps_pd(_mm_setr_ps(s.x3f, s.y3f, 0, 0));
  const __m128d sum = _mm_add_pd(a, b);
  const __m128d bpart = _mm_sub_pd(sum, a);
  const __m128d error = _mm_add_pd(_mm_sub_pd(a, _mm_sub_pd(sum, bpart)), _mm_sub_pd(b, bpart));
  if (_mm_movemask_pd(_mm_cmpneq_pd(error, _mm_setzero_pd())) == 0) {
    return {_mm_cvtsd_f64(sum), _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum))};
  }
#endif
  return {measuredetail::extendedsum(x1f, s.x3f), measuredetail::extendedsum(y1f, s.y3f)};
}

}  // namespace quornel
