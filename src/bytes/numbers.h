// Numbers of the exchange file and of the command line.
//
// A decimal number is an optional sign, digits with at most one point and
// at least one digit, and an optional exponent (e or E, an optional sign,
// digits). A read that finds no number stores nothing: the sign or point it
// took is gone and the byte that stopped it is read again. An exponent
// letter without a digit after it is not part of the number. The common
// numbers are read and printed by short cuts of their own, and the rest
// through <charconv>, with exactly the result <charconv> gives for all:
// no locale, the same bytes on every platform. A number of any length is
// read in bounded memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/cpu.h"
#include "bytes/textio.h"

namespace quornel {

/// Skips white space, then reads one decimal number as a float rounded to
/// nearest (out of range: infinity or zero with its sign) into `out`.
/// `scratch` holds the number text where needed. Returns false, with `out`
/// untouched, when no number stands there.
bool readfloatinto(TextReader& in, float& out, std::string& scratch);

/// Reads up to `count` numbers, one after another, as readfloatinto()
/// does, into out[0] on; stops at the first that does not parse. Returns
/// how many were read; the entries after them are untouched. Inline, as
/// every text record reads its four this way: the processor's own reader
/// of a record's four where it has one, else readfloatsplain().
int readfloatsplain(TextReader& in, float* out, int count, std::string& scratch);
inline int readfloats(TextReader& in, float* out, int count, std::string& scratch) {
  if (const auto four = cpupaths.fourread; four && count == 4) {
    // The 64 bytes that the four-number reader looks at.
    if (const std::string_view s = in.span(); s.size() >= 64) {
      if (const std::size_t n = four(s.data(), out)) {
        in.skip(n);
        return 4;
      }
    }
  }
  return readfloatsplain(in, out, count, scratch);
}

/// readfloatinto() with the result as an optional. Inline, so that the
/// optional costs nothing where it is used at once.
inline std::optional<float> readfloat(TextReader& in, std::string& scratch) {
  float f;
  if (readfloatinto(in, f, scratch)) return f;
  return std::nullopt;
}

/// The decimal number at the start of `s` after white space, as a double;
/// nothing when none stands there or it is out of range.
std::optional<double> parsedouble(std::string_view s);

/// An integer read like "%d" (base 10) or "%x" (base 16, with an optional
/// 0x or 0X): an optional sign, then digits up to the first byte that is
/// none. No digits give 0. Magnitudes beyond 2^40 stop growing, so any value
/// too large for an int stays too large.
long long parseinteger(std::string_view s, int base);

/// Room for any formatenumber() result.
constexpr std::size_t kNumberChars = 32;

/// Writes `v` as printf's "%e" does in the C locale (one digit, a point, six
/// digits, e, a sign and at least two exponent digits) into `out`, and gives
/// the length. Non-finite values print as inf, -inf, nan and -nan.
std::size_t formatenumber(double v, char* out);

/// The four numbers of a text record, each after one blank, as
/// formatenumber() writes them, into `out`, which has room for
/// 4 * (1 + kNumberChars) bytes (a few past the length may be written
/// over); gives the length. Inline, as every text record prints its line
/// this way: the processor's own four-at-once printer where it has one,
/// else one number after another.
std::size_t formatnumbersonebyone(const double (&v)[4], char* out);
inline std::size_t formatnumbers(const double (&v)[4], char* out) {
  if (const auto four = cpupaths.fourprinted) {
    if (const std::size_t n = four(v[0], v[1], v[2], v[3], out)) return n;
  }
  return formatnumbersonebyone(v, out);
}

}  // namespace quornel
