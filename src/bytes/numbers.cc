#include "bytes/numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bytes/cpu.h"
#include "bytes/numbertables.h"
#include "bytes/scan.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quornel {

using namespace numbertables;

namespace {

constexpr bool isdigitbyte(int c) { return c >= '0' && c <= '9'; }

// Where the bytes of a number come from: the exchange stream or a string.
struct ViewCursor {
  std::string_view s;
  int peek(std::size_t k = 0) const {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : kEnd;
  }
  void skip(std::size_t k = 1) { s.remove_prefix(k); }
};

// A number of any length is scanned into a bounded text that <charconv>
// rounds to the same value: its sign (a minus only), its first kKeptDigits
// significant digits, a 1 after them when any digit beyond them is not 0,
// and the decimal exponent that puts the point back. Every double and
// every point halfway between two doubles (floats are among them) has
// fewer than 770 significant digits, so none lies strictly between a value
// and its bounded text, which differ only after the 800th digit: both
// round alike. The bytes taken are consumed even when no number results.
constexpr std::size_t kKeptDigits = 800;

// The digits of one number as they come, before and after the point.
struct Scan {
  std::string& text;      // sign and kept digits, then the exponent
  std::size_t first;      // where the digits start in `text`
  long long exp10 = 0;    // the number is digits * 10^exp10
  bool sticky = false;    // a digit beyond the kept ones is not 0
  void digit(int c, bool fraction) {
    const std::size_t kept = text.size() - first;
    if (kept == 0 && c == '0') {
      exp10 -= fraction;  // a leading zero: only its place counts
    } else if (kept < kKeptDigits) {
      text += static_cast<char>(c);
      exp10 -= fraction;
    } else {
      sticky |= c != '0';
      exp10 += !fraction;
    }
  }
};

// The exponent part after the letter, its sign at `in`: at most a few
// billion matters, larger ones stay large.
template <class Cursor>
long long scanexponent(Cursor& in) {
  const bool negative = in.peek() == '-';
  if (in.peek() == '-' || in.peek() == '+') in.skip();
  long long e = 0;
  for (; isdigitbyte(in.peek()); in.skip()) e = std::min(e * 10 + (in.peek() - '0'), 4'000'000'000LL);
  return negative ? -e : e;
}

template <class Cursor>
bool scannumber(Cursor& in, std::string& text) {
  text.clear();
  int c = in.peek();
  if (c == '+' || c == '-') {
    if (c == '-') text += '-';
    in.skip();
  }
  Scan sc{text, text.size()};
  bool digits = false, point = false;
  for (;; in.skip()) {
    c = in.peek();
    if (isdigitbyte(c)) {
      digits = true;
      sc.digit(c, point);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  c = in.peek();
  if (c == 'e' || c == 'E') {
    const int sign = in.peek(1);
    const std::size_t at = (sign == '+' || sign == '-') ? 2 : 1;
    if (isdigitbyte(in.peek(at))) {  // else "1e" and "1e-" end before the e
      in.skip();
      sc.exp10 += scanexponent(in);
    }
  }
  if (text.size() == sc.first) {  // all digits 0: zero with its sign
    text += '0';
    return true;
  }
  if (sc.sticky) {
    text += '1';
    --sc.exp10;
  }
  char e[24];
  e[0] = 'e';
  const auto r = std::to_chars(e + 1, e + sizeof e, sc.exp10);
  text.append(e, r.ptr);
  return true;
}

// Whether a scanned number text that <charconv> found out of range lies
// above the range (else below it): the decimal magnitude of its first
// significant digit plus its exponent.
bool overflows(std::string_view text) {
  std::size_t e = text.find('e');
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool neg = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char d : digits) exp = std::min(exp * 10 + (d - '0'), 1'000'000'000LL);
    if (neg) exp = -exp;
    text = text.substr(0, e);
  }
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) point = text.size();
  std::size_t lead = text.find_first_not_of("0.");
  long long magnitude = lead < point ? static_cast<long long>(point - lead)
                                     : static_cast<long long>(point) - static_cast<long long>(lead);
  return magnitude + exp > 0;
}

template <class T>
std::optional<T> convert(const std::string& text, bool& outofrange) {
  T v{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  outofrange = ec == std::errc::result_out_of_range;
  if (outofrange) {
    v = overflows(text) ? std::numeric_limits<T>::infinity() : T(0);
    if (text[0] == '-') v = -v;
  }
  return v;
}

// The common case of readfloat() without copying the text: a number that
// ends inside the buffered span, with at most 19 significant digits and a
// decimal exponent that keeps both the digits and the power of ten exact in
// a double. The one division or multiplication is then rounded right to
// double, and rounding that double to float is right unless it lies exactly
// halfway between two floats (the one case where rounding twice can differ
// from rounding once). That case, every value outside the normal float
// range and every other number go to the general path.
struct Decimal {
  std::uint64_t digits = 0;  // the significant digits, as an integer
  int exp10 = 0;             // the number is digits * 10^exp10
  bool negative = false;
  std::size_t length = 0;    // bytes of the number
};

// Eight bytes from p, the first in the lowest byte.
std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// How many of the eight bytes of `x` (first byte lowest) are digits before
// the first byte that is none, or 8; and the value of those digits (when
// fewer than 8).
struct Run {
  int count;
  std::uint32_t value;
};

[[gnu::always_inline]] inline Run digitrun(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t y = x ^ (0x30 * kOnes);  // digit bytes become 0 to 9
  // High bit of each byte that is not 0 to 9; masked first so no carry
  // crosses into the next byte.
  const std::uint64_t other = (((y & (0x7F * kOnes)) + 0x76 * kOnes) | y) & (0x80 * kOnes);
  const int count = std::countr_zero(other) / 8;
  // Move the digits to the top bytes, zeros below them as leading digits
  // (no digit at all leaves 0; two shifts, as one of 64 is undefined), then
  // combine pairs, quads and the two halves.
  std::uint64_t v = (y << 1) << (63 - 8 * (count & 7));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >> 32;
  return {count, static_cast<std::uint32_t>(v)};
}

// A decimal's sign and digits, the point left out.
struct Mantissa {
  std::uint64_t digits;  // the digits before and after the point, as an integer
  int fraction;          // how many of them are after it
  bool negative;
};

// digits × 10^exp10 as the nearest float, digits not 0 and exact in a
// double (at most 2^53). The power of ten, at most 10^22, is exact in a
// double too, so one division or multiplication gives the double nearest
// to the decimal; rounding that to float is right unless it is a point
// halfway between two floats (no double lies between the decimal and its
// nearest double). Gives false for those, for the values outside the
// normal float range and for larger powers: the general path's numbers.
[[gnu::always_inline]] inline bool exactlyscaled(std::uint64_t digits, int exp10, float& f) {
  if (exp10 < -22 || exp10 > 22) return false;
  const auto w = static_cast<double>(digits);
  const double v = exp10 < 0 ? w / kPow10[-exp10] : w * kPow10[exp10];
  if (!(v >= 0x1p-126 && v < 0x1p127)) return false;
  // A double halfway between two floats has 1 followed by 28 zeros in the
  // 29 significand bits that a float lacks.
  if ((std::bit_cast<std::uint64_t>(v) & 0x1FFFFFFF) == 0x10000000) return false;
  f = static_cast<float>(v);
  return true;
}

// The decimal `m` with its exponent part, which starts at q (its letter)
// and must have one to three digits, as the nearest float; 32 bytes after
// p are there to read. Gives the length from p, or 0 for a number the
// general path takes. The digits are at most 14, exact in a double.
[[gnu::noinline]] std::size_t scaledfloat(const char* p, const char* q, Mantissa m, float& out) {
  const std::uint64_t digits = m.digits;
  const bool minus = q[1] == '-';
  const char* r = q + 1 + (minus || q[1] == '+');
  const Run e = digitrun(load8(r));
  if (e.count == 0 || e.count > 3) return 0;  // "1e", "1e-x": the number ends before the e
  const int exp10 = (minus ? -static_cast<int>(e.value) : static_cast<int>(e.value)) - m.fraction;
  float f = 0;
  if (digits != 0 && !exactlyscaled(digits, exp10, f)) return 0;
  out = m.negative ? -f : f;
  return static_cast<std::size_t>(r + e.count - p);
}

// A decimal as the host writes them, up to seven digits before and after
// the point and an optional exponent of up to three digits, read into
// `out` as the nearest float. Reads eight bytes at a time with no branch
// per digit and needs 32 bytes after p, which the caller checks. Gives the
// length, or 0 for any other number.
//
// Without an exponent, the digits (at most 14) and the power of ten (at
// most 10^7) are exact in a double, so the quotient d is the double nearest
// to the decimal x. The halfway check of exactlyscaled() is not needed then:
// for d to be a point m halfway between two floats while x is not, x would
// have to lie within half a double's step of m, 2^(e-53) for m in [2^e,
// 2^(e+1)). But x has at most seven decimals and m, with its 25
// significant bits, at most 24 - e binary places (x < 10^7, so e <= 23),
// so a nonzero x - m is at least 1 / (10^7 * 2^(24-e)), which is more than
// 2^(e-53) as 10^7 < 2^29. When x is m itself, the conversion to float
// rounds that tie to even, as it should.
[[gnu::always_inline]] inline std::size_t plainfloat(const char* p, float& out) {
  static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  // The sign and whether a point follows change from number to number, so
  // both are taken without a branch: the bytes after the point are read
  // either way and count only when there is one.
  const bool negative = p[0] == '-';
  const char* q = p + (negative || p[0] == '+');
  const Run whole = digitrun(load8(q));
  if (whole.count == 8) return 0;
  q += whole.count;
  const bool point = *q == '.';
  const Run part = digitrun(load8(q + 1));
  if (point && part.count == 8) return 0;
  const int fraction = point ? part.count : 0;
  const std::uint64_t digits = whole.value * kScale[fraction] + (point ? part.value : 0);
  q += point + fraction;
  if (whole.count + fraction == 0) return 0;
  if (*q == 'e' || *q == 'E') return scaledfloat(p, q, {digits, fraction, negative}, out);
  const double v = static_cast<double>(digits) / kPow10[fraction];
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
  out = std::bit_cast<float>(bits | (std::uint32_t{negative} << 31));
  return static_cast<std::size_t>(q - p);
}

#if defined(__SSE2__)
// 0xFF in each byte of `x` that is a digit, 0 in the others: a digit less
// '0' is 0 to 9 unsigned, no larger than 9.
[[gnu::always_inline]] inline __m128i digitbytes(__m128i x) {
  const __m128i offset = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_max_epu8(offset, _mm_set1_epi8(9)), _mm_set1_epi8(9));
}
#endif

// The digits of a decimal at p + at, `whole` of them before its point and
// `count` (1 to 8) in all, the point left out: as the values 0 to 9 in the
// top `count` bytes of a word, the first of them lowest, and zeros below
// them as leading digits. The bytes after the whole digits move down one,
// onto the point; reads 9 bytes from p + at.
[[gnu::always_inline]] inline std::uint64_t digitrow(const char* p, std::size_t at,
                                                     unsigned whole, unsigned count) {
  // The low `whole` bytes of a word, for whole from 0 to 8.
  static constexpr std::uint64_t kBefore[] = {
      0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
      ~std::uint64_t{0}};
  const std::uint64_t before = kBefore[whole];
  const std::uint64_t row = (load8(p + at) & before) | (load8(p + at + 1) & ~before);
  return (row ^ 0x3030303030303030) << (64 - 8 * count);
}

// The commonest decimals of all, with at most eight digits in all and no
// exponent, from one sixteen-byte look: where the digits and the point lie
// gives the lengths, the bytes after the point move down one onto it, and
// the digits, now in a row, are converted at once. Any other number gives
// 0, for plainfloat() to take. Needs 32 bytes after p, as plainfloat()
// does.
//
// The digits (below 10^8) and the power of ten (at most 10^8) are exact in
// a double, so the quotient d is the double nearest to the decimal x, and
// as in plainfloat() rounding d to float is right unless d is a point m
// halfway between two floats while x is not, which would need x within
// 2^(e-53) of m for m in [2^e, 2^(e+1)). With f decimals x is a multiple
// of 10^-f, and m, with its 25 significant bits, a multiple of 2^(e-24);
// so a nonzero x - m is at least 10^-f * 2^-(24-e) when e <= 24, which is
// more than 2^(e-53) as 10^8 < 2^29, and at least 1 when e > 24 (x is then
// 2^25 or more, so f = 0), more than 2^(e-53) as x < 10^8 < 2^27.
[[gnu::always_inline]] inline std::size_t shortfloat(const char* p, float& out) {
#if defined(__SSE2__)
  const bool negative = p[0] == '-';
  const char* q = p + (negative || p[0] == '+');
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const auto digitmask = static_cast<unsigned>(_mm_movemask_epi8(digitbytes(x)));
  const auto pointmask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('.'))));
  const auto whole = static_cast<unsigned>(std::countr_zero(~digitmask));
  // A point just after the whole digits joins them to the fraction's.
  const unsigned pointbit = pointmask & (1u << whole);
  const auto length = static_cast<unsigned>(std::countr_zero(~(digitmask | pointbit)));
  const unsigned point = pointbit != 0;
  const unsigned fraction = length - whole - point;
  const unsigned count = whole + fraction;
  if (count - 1 > 7) return 0;  // none, or nine and more
  const char* end = q + length;
  if ((*end | 0x20) == 'e') return 0;  // an exponent part, maybe
  // The digits in a row, then pairs, quads and the two halves combined,
  // as digitrun() does.
  std::uint64_t v = digitrow(q, 0, whole, count);
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >> 32;
  const double d = static_cast<double>(static_cast<std::uint32_t>(v)) / kPow10[fraction];
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(d));
  out = std::bit_cast<float>(bits | (std::uint32_t{negative} << 31));
  return static_cast<std::size_t>(end - p);
#else
  (void)p, (void)out;
  return 0;
#endif
}

// The short cuts, the shortest first.
[[gnu::always_inline]] inline std::size_t fastfloat(const char* p, float& out) {
  if (const std::size_t n = shortfloat(p, out)) return n;
  return plainfloat(p, out);
}

#if defined(__SSE2__)
// The bytes that fourfloats() looks at, and those it needs after them
// (its digit loads reach 9 bytes past the last place a number may start).
constexpr std::size_t kFourLook = 48;
constexpr std::size_t kFourNeeds = 64;

// Bit i set where byte i of `x` passes `is`, the sixteen bits shifted to
// `at`.
template <class Is>
[[gnu::always_inline]] inline std::uint64_t maskof(__m128i x, Is is, int at) {
  return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(is(x)))} << at;
}

// The values of the digit rows of two numbers at once, each as digitrow()
// makes it (the digits in the top bytes of a word, in their order from the
// lowest of those bytes up, zeros below them): pairs, then fours, then the
// eight.
// The rows were just stored one by one (fourfloats() keeps them in an
// array): each is taken alone, as one wide load of two such stores waits
// until both are written, and the number reader stood still there.
[[gnu::always_inline]] inline __m128i rowvalues(std::uint64_t row0, std::uint64_t row1) {
  const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&row0)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&row1)));
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi16(0xFF)),
                                                      _mm_set1_epi16(10)),
                                      _mm_srli_epi16(x, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 + (1 << 16)));
  const __m128i eights = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)),
                                       _mm_srli_epi64(fours, 32));
  return _mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0));  // the two values lowest
}

// Two numbers' values over their powers of ten, rounded to double and
// then to float, with their signs: the steps of shortfloat(), two at once.
// Each lane rounds as the one-number steps do, so the bits are the same.
[[gnu::always_inline]] inline std::uint64_t twofloats(std::uint64_t row0, std::uint64_t row1,
                                                      unsigned fraction0, unsigned fraction1,
                                                      std::uint64_t signs) {
  const __m128d d = _mm_div_pd(_mm_cvtepi32_pd(rowvalues(row0, row1)),
                               _mm_set_pd(kPow10[fraction1], kPow10[fraction0]));
  std::uint64_t bits;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&bits), _mm_castps_si128(_mm_cvtpd_ps(d)));
  return bits | signs;
}

// A text record's numbers as the host writes them: each after one blank,
// the sign, digits with a point among them or not, eight digits at most,
// and a blank after it. One look at the blanks, digits and points of the
// first 48 bytes at p (which must have kFourNeeds bytes) finds where each
// of the four lies; each is then the float shortfloat() would give, by
// the same steps, two at a time. Reads them in order up to the first that
// is not of that form, and gives their count, with `length` set to the
// bytes they take (up to the blank after the last); the caller reads the
// rest.
[[gnu::always_inline]] inline int fourfloats(const char* p, float* out, std::size_t& length) {
  std::uint64_t digit = 0, point = 0, blank = 0;
  for (int at = 0; at < static_cast<int>(kFourLook); at += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    digit |= maskof(x, digitbytes, at);
    point |= maskof(x, [](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('.')); }, at);
    blank |= maskof(x, [](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')); }, at);
  }
  if ((blank & 1) == 0) return 0;
  const std::uint64_t nondigit = ~digit;  // every bit from 48 up: no number runs past the look
  std::uint64_t rows[4] = {}, signs[2] = {};
  unsigned fractions[4] = {};
  unsigned at = 0;  // the blank before the next number
  int k = 0;
  for (; k < 4; ++k) {
    const unsigned a = at + 1;
    const bool negative = p[a] == '-';
    const unsigned q = a + (negative || p[a] == '+');
    // Never zero: the bits from 48 up are set.
    const auto whole = static_cast<unsigned>(__builtin_ctzll(nondigit >> q));
    const unsigned dot = q + whole;
    const unsigned from = dot + ((point >> dot) & 1);
    const auto fraction = static_cast<unsigned>(__builtin_ctzll(nondigit >> from));
    const unsigned end = from + fraction;
    const unsigned count = whole + fraction;
    if (count - 1 > 7 || ((blank >> end) & 1) == 0) break;
    rows[k] = digitrow(p, q, whole, count);
    fractions[k] = fraction;
    signs[k / 2] |= std::uint64_t{negative} << (31 + 32 * (k % 2));
    at = end;
  }
  length = at;
  if (k == 0) return 0;
  const std::uint64_t first = twofloats(rows[0], rows[1], fractions[0], fractions[1], signs[0]);
  if (k == 1) {
    std::memcpy(out, &first, 4);
    return 1;
  }
  std::memcpy(out, &first, 8);
  if (k == 2) return 2;
  const std::uint64_t second = twofloats(rows[2], rows[3], fractions[2], fractions[3], signs[1]);
  std::memcpy(out + 2, &second, k == 4 ? 8 : 4);
  return k;
}
#endif

// Any decimal that ends inside `s`, a byte at a time. Gives false when it
// may go on past the span, has no digit or has too many digits.
bool decimal(std::string_view s, Decimal& d) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  d.negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  std::uint64_t w = 0;
  int significant = 0, fraction = 0, digits = 0;
  bool point = false;
  for (;; ++i) {
    if (i == n) return false;
    unsigned c = static_cast<unsigned char>(s[i]) - '0';
    if (c <= 9) {
      if (significant == 19) return false;
      w = w * 10 + c;
      significant += w != 0;
      fraction += point;
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;  // the general path consumes the sign and point
  int exp = 0;
  if (s[i] == 'e' || s[i] == 'E') {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    if (j == n) return false;
    if (isdigitbyte(static_cast<unsigned char>(s[j]))) {
      bool negexp = s[j - 1] == '-';
      for (; j < n && isdigitbyte(static_cast<unsigned char>(s[j])); ++j) {
        exp = std::min(exp * 10 + (s[j] - '0'), 100000);
      }
      if (j == n) return false;
      if (negexp) exp = -exp;
      i = j;
    }  // else "1e", "1e-": the number ends before the e
  }
  d.digits = w;
  d.exp10 = exp - fraction;
  d.length = i;
  return true;
}

// The float nearest to the decimal, where one rounding in double finds it.
bool nearestfloat(const Decimal& d, float& out) {
  if (d.digits == 0) {
    out = d.negative ? -0.0f : 0.0f;
    return true;
  }
  float f;
  if (d.digits > (std::uint64_t{1} << 53) || !exactlyscaled(d.digits, d.exp10, f)) return false;
  out = d.negative ? -f : f;
  return true;
}

// The white space at p, up to 16 bytes; 16 when there is more, which
// plainfloat() then refuses.
inline std::size_t leadingspaces(const char* p) {
#if defined(__SSE2__)
  return static_cast<std::size_t>(__builtin_ctz(~scan::spacemask(p) | 0x10000));
#else
  std::size_t i = 0;
  while (i < 16 && isspacebyte(static_cast<unsigned char>(p[i]))) ++i;
  return i;
#endif
}

// leadingspaces() where one blank, the common case, is checked first: the
// bytes of white space are all ' ' and below.
inline std::size_t spacesbefore(const char* p) {
  if (p[0] == ' ' && static_cast<unsigned char>(p[1]) > ' ') return 1;
  return leadingspaces(p);
}

// Every number that plainfloat() does not take, and white space that runs
// to the end of the buffer.
[[gnu::noinline]] bool readfloatslow(TextReader& in, float& out, std::string& scratch) {
  skipspace(in);
  std::string_view s = in.span();
  if (Decimal d; decimal(s, d) && nearestfloat(d, out)) {
    in.skip(d.length);
    return true;
  }
  if (!scannumber(in, scratch)) return false;
  bool outofrange;
  out = *convert<float>(scratch, outofrange);
  return true;
}

}  // namespace

bool readfloatinto(TextReader& in, float& out, std::string& scratch) {
  if constexpr (std::endian::native == std::endian::little) {
    std::string_view s = in.span();
    if (s.size() >= 48) {  // up to 16 bytes of white space, then 32 for plainfloat()
      const std::size_t i = leadingspaces(s.data());
      if (std::size_t n = fastfloat(s.data() + i, out)) {
        in.skip(i + n);
        return true;
      }
    }
  }
  return readfloatslow(in, out, scratch);
}

namespace {

// readfloats() of `count` numbers into out, the first `taken` bytes of the
// span read already.
[[gnu::noinline]] int readfloatsfrom(TextReader& in, float* out, int count, std::string& scratch,
                                     std::size_t taken) {
  int k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The plain numbers of a record, out of one span.
    std::string_view s = in.span();
    std::size_t i = taken;
    for (; k < count && s.size() - i >= 48; ++k) {
      const std::size_t j = i + spacesbefore(s.data() + i);
      const std::size_t n = fastfloat(s.data() + j, out[k]);
      if (n == 0) break;
      i = j + n;
    }
    in.skip(i);
  }
  for (; k < count; ++k) {
    if (!readfloatinto(in, out[k], scratch)) break;
  }
  return k;
}

}  // namespace

int readfloatsplain(TextReader& in, float* out, int count, std::string& scratch) {
  int k = 0;
  std::size_t taken = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // A text record's four, as the host writes them, at one look.
    if (const std::string_view s = in.span(); count == 4 && s.size() >= kFourNeeds) {
      k = fourfloats(s.data(), out, taken);
      if (k == 4) {
        in.skip(taken);
        return 4;
      }
    }
  }
#endif
  return k + readfloatsfrom(in, out + k, count - k, scratch, taken);  // the rest, one by one
}

std::optional<double> parsedouble(std::string_view s) {
  ViewCursor in{s};
  while (isspacebyte(in.peek())) in.skip();
  std::string text;
  if (!scannumber(in, text)) return std::nullopt;
  bool outofrange;
  std::optional<double> v = convert<double>(text, outofrange);
  if (outofrange) return std::nullopt;
  return v;
}

long long parseinteger(std::string_view s, int base) {
  constexpr long long kCap = 1LL << 40;
  ViewCursor in{s};
  bool neg = false;
  if (in.peek() == '+' || in.peek() == '-') {
    neg = in.peek() == '-';
    in.skip();
  }
  if (base == 16 && in.peek() == '0' && (in.peek(1) == 'x' || in.peek(1) == 'X')) in.skip(2);
  long long v = 0;
  for (;; in.skip()) {
    int c = in.peek(), d;
    if (isdigitbyte(c)) d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = std::min(v * base + d, kCap);
  }
  return neg ? -v : v;
}

namespace {

// `t` (below 2^31) rounded to an integer in the rounding mode in force.
inline long nearestinteger(double t) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(t));
#else
  return std::lrint(t);
#endif
}

// The seven significant digits of "%e" for a positive `v` from 2^-53 (about
// 1.1e-16) up to 2^23 (about 8.4e6), without <charconv>'s exact big-number
// work: t = v * 10^k, with 10^k exact in a double, is one rounded product
// below 2^24, so it is off by at most 2^-30. Rounding to seven digits changes only at the ties
// n + 1/2, so unless t lies that close to one, the digits of t are the
// digits of v. Those few values (exact ties among them) and everything out
// of range give false, and <charconv> decides.
bool sevendigits(double v, std::uint32_t& digits, int& exp10) {
  // The binades from 2^-53 to 2^23 by the exponent bits (v is not
  // negative): one integer compare. Zero, subnormals, infinity and NaN
  // fall outside.
  const auto biased = static_cast<int>(std::bit_cast<std::uint64_t>(v) >> 52);
  if (static_cast<unsigned>(biased - (1023 - 53)) > 53 + 22) return false;
  // floor(log10(2) * e2) for the binary exponent e2 is the decimal exponent
  // or one less (-16 to 6 here); the next power of ten tells which. Only a
  // value within a rounding of that power can still be off, and then t
  // falls outside [10^6, 10^7).
  int e10 = ((biased - 1023) * 78913) >> 18;
  e10 += v >= kTens[e10 + 17];
  const double t = v * kPow10[6 - e10];
  if (!(t >= 1e6 && t < 1e7)) return false;
  // The nearest integer (the rounding mode in force rounds to nearest), and
  // how far t lies from it, exactly: a tie, or as close to one as t may be
  // off, is left.
  const auto n = static_cast<std::uint32_t>(nearestinteger(t));
  if (std::fabs(t - n) >= 0.5 - 0x1p-29) return false;
  const bool carry = n == 10'000'000;  // 9.9999995 and up: the next exponent
  digits = carry ? 1'000'000 : n;
  exp10 = e10 + carry;
  return true;
}

// "%e" through <charconv>, for the values sevendigits() leaves: the same
// bytes as printf, with inf and nan spelled the same on every platform.
[[gnu::noinline]] std::size_t formatslow(double v, char* out) {
  if (!std::isfinite(v)) {
    std::string_view s = std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan")
                                       : (v < 0 ? "-inf" : "inf");
    return static_cast<std::size_t>(s.copy(out, s.size()));
  }
  auto r = std::to_chars(out, out + kNumberChars, v, std::chars_format::scientific, 6);
  return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace

std::size_t formatenumber(double v, char* out) {
  // Neither the sign nor zero takes a branch: both come and go from one
  // number to the next, and a mispredicted branch costs more than the rest.
  // Zero goes through as 1 (exponent 0), its digits cleared afterwards.
  out[0] = '-';
  char* p = out + std::signbit(v);
  const double a = std::fabs(v);
#if defined(__SSE2__)
  const __m128d bits = _mm_set_sd(a);
  const __m128d iszero = _mm_cmpeq_sd(bits, _mm_setzero_pd());
  const auto zero = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_castpd_si128(iszero)));
  const double digitsof = _mm_cvtsd_f64(_mm_or_pd(bits, _mm_and_pd(iszero, _mm_set_sd(1.0))));
#else
  const std::uint64_t zeros = -static_cast<std::uint64_t>(a == 0);
  const auto zero = static_cast<std::uint32_t>(zeros);
  const double digitsof = std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) |
                                                (zeros & std::bit_cast<std::uint64_t>(1.0)));
#endif
  std::uint32_t d = 0;
  int e10 = 0;
  if (!sevendigits(digitsof, d, e10)) return formatslow(v, out);
  d &= ~zero;
  // d.dddddde+XX; zero is 0.000000e+00. The six decimals go as two groups
  // of three, each stored as four bytes from a table (the fourth is written
  // over next), the exponent with its letter and sign as four bytes.
  const std::uint32_t rest = d % 1'000'000;
  p[0] = static_cast<char>('0' + d / 1'000'000);
  p[1] = '.';
  std::memcpy(p + 2, kTriples.data() + 4 * (rest / 1000), 4);
  std::memcpy(p + 5, kTriples.data() + 4 * (rest % 1000), 4);
  std::memcpy(p + 8, kExponents.data() + 4 * (e10 + 16), 4);
  return static_cast<std::size_t>(p + 12 - out);
}

namespace {

// The four one after another. A text lying along the x axis has 0 for the
// vector's y, and so do most texts of a drawing: a plain 0 (not -0) is
// copied whole, which saves the printer's work for more than a branch
// costs.
[[gnu::noinline]] std::size_t onebyone(const double* v, char* out) {
  char* w = out;
  for (int k = 0; k < 4; ++k) {
    *w++ = ' ';
    if (std::bit_cast<std::uint64_t>(v[k]) == 0) {
      std::memcpy(w, "0.000000e+00", 12);
      w += 12;
    } else {
      w += formatenumber(v[k], w);
    }
  }
  return static_cast<std::size_t>(w - out);
}

}  // namespace

std::size_t formatnumbersonebyone(const double (&v)[4], char* out) { return onebyone(v, out); }

}  // namespace quornel
