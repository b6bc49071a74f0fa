// The AVX2 printer of four numbers at once, and the AVX2 reader of a text
// record's four: formatnumbers() and readfloats() take them through
// cpupaths where the processor has them (cpu.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/cpu.h"
#include "bytes/numbertables.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>

namespace quornel {

using namespace numbertables;

namespace {

// The shuffle that puts a number's digits in a row, from the sixteen bytes
// that start at its first digit or point (after the sign): for `whole`
// digits before the point and `fraction` after it (a point at byte `whole`
// when there are any), the last digit in byte 7, the others before it in
// their order, and leading zeros (index 0x80, which gives 0) below them.
// Bytes 8 to 15 give 0 too. Indexed by whole * 9 + fraction, each 0 to 8.
constexpr auto kDigitRows = [] {
  std::array<std::array<char, 16>, 81> t{};
  for (int whole = 0; whole <= 8; ++whole) {
    for (int fraction = 0; fraction <= 8; ++fraction) {
      auto& row = t[static_cast<std::size_t>(whole * 9 + fraction)];
      for (int j = 0; j < 16; ++j) {
        const int r = 7 - j;  // the place from the last digit
        int from = -1;
        if (j < 8 && r < fraction) from = whole + fraction - r;
        else if (j < 8 && r < fraction + whole) from = whole - 1 - (r - fraction);
        row[static_cast<std::size_t>(j)] = static_cast<char>(from < 0 ? 0x80 : from);
      }
    }
  }
  return t;
}();

// The sign bits of four floats, from four bits, the first number's lowest.
constexpr auto kSignLanes = [] {
  std::array<std::array<std::uint32_t, 4>, 16> t{};
  for (unsigned m = 0; m < 16; ++m) {
    for (unsigned k = 0; k < 4; ++k) t[m][k] = ((m >> k) & 1) << 31;
  }
  return t;
}();

// Bit i set where byte i of the 64 in lo and hi, as movemask gives them.
[[QUORNEL_AVX2_STEP]] inline std::uint64_t mask64(__m256i lo, __m256i hi) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// The bytes the reader compares with, 32 of each, in memory: a compare
// takes its operand from there in the one step, where the compiler would
// otherwise set each in a register in three. (It sees through a table it
// knows, so the reader takes the table's address through an empty asm.)
enum Splat { kBlanks, kPoints, kMinus, kZeros, kNines, kSplats };
alignas(32) constexpr auto kSplatted = [] {
  constexpr char kBytes[kSplats] = {' ', '.', '-', '0', 9};
  std::array<char, 32 * kSplats> t{};
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = kBytes[k / 32];
  return t;
}();

[[QUORNEL_AVX2_STEP]] inline __m256i splat(const char* table, Splat which) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table + 32 * which));
}

// Bit i set where byte i of the 64 in lo and hi is the byte of `which`.
[[QUORNEL_AVX2_STEP]] inline std::uint64_t bytes64(__m256i lo, __m256i hi, const char* table,
                                                   Splat which) {
  return mask64(_mm256_cmpeq_epi8(lo, splat(table, which)),
                _mm256_cmpeq_epi8(hi, splat(table, which)));
}

// 0xFF in each byte of `x` that is a digit: a digit less '0' is 0 to 9
// unsigned, no larger than 9.
[[QUORNEL_AVX2_STEP]] inline __m256i digitbytes(__m256i x, const char* table) {
  const __m256i offset = _mm256_sub_epi8(x, splat(table, kZeros));
  return _mm256_cmpeq_epi8(_mm256_max_epu8(offset, splat(table, kNines)), splat(table, kNines));
}

// sevendigits() of four values at once, where the processor has AVX2: the
// same steps in the same order lane by lane, so each lane rounds as the
// one-value steps do. Gives false when any of the four is one that
// sevendigits() leaves to <charconv>. Zero goes through as 1, as in
// formatenumber().
[[QUORNEL_AVX2_STEP]] inline bool fourdigits(__m256d d, __m128i& digits, __m256i& exp10) {
  // The binades from 2^-53 to 2^23; the table look-ups below stay inside
  // their tables only for those.
  const __m256i biased = _mm256_srli_epi64(_mm256_castpd_si256(d), 52);
  const __m256i binade = _mm256_sub_epi64(biased, _mm256_set1_epi64x(1023 - 53));
  const __m256i outside =
      _mm256_or_si256(_mm256_cmpgt_epi64(binade, _mm256_set1_epi64x(53 + 22)),
                      _mm256_cmpgt_epi64(_mm256_setzero_si256(), binade));
  if (!_mm256_testz_si256(outside, outside)) return false;
  // floor(log10(2) * e2) as sevendigits() takes it, the product first
  // raised by 64 * 2^18 so that it is positive and a logical shift floors.
  const __m256i raised =
      _mm256_add_epi64(_mm256_mul_epu32(biased, _mm256_set1_epi64x(78913)),
                       _mm256_set1_epi64x(64 * (1LL << 18) - 1023LL * 78913));
  __m256i e10 = _mm256_sub_epi64(_mm256_srli_epi64(raised, 18), _mm256_set1_epi64x(64));
  const __m256d next =
      _mm256_i64gather_pd(kTens, _mm256_add_epi64(e10, _mm256_set1_epi64x(17)), 8);
  e10 = _mm256_sub_epi64(e10, _mm256_castpd_si256(_mm256_cmp_pd(d, next, _CMP_GE_OQ)));
  const __m256d t = _mm256_mul_pd(
      d, _mm256_i64gather_pd(kPow10, _mm256_sub_epi64(_mm256_set1_epi64x(6), e10), 8));
  const __m256d inrange = _mm256_and_pd(_mm256_cmp_pd(t, _mm256_set1_pd(1e6), _CMP_GE_OQ),
                                        _mm256_cmp_pd(t, _mm256_set1_pd(1e7), _CMP_LT_OQ));
  const __m128i n = _mm256_cvtpd_epi32(t);  // to nearest, as nearestinteger()
  const __m256d away =
      _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(t, _mm256_cvtepi32_pd(n)));
  const __m256d clear =
      _mm256_and_pd(inrange, _mm256_cmp_pd(away, _mm256_set1_pd(0.5 - 0x1p-29), _CMP_LT_OQ));
  if (_mm256_movemask_pd(clear) != 0xF) return false;
  const __m128i carry = _mm_cmpeq_epi32(n, _mm_set1_epi32(10'000'000));
  digits = _mm_sub_epi32(n, _mm_and_si128(carry, _mm_set1_epi32(9'000'000)));
  exp10 = _mm256_sub_epi64(e10, _mm256_cvtepi32_epi64(carry));
  return true;
}

// Each lane's "d.dddddd" in the low eight bytes of a 64-bit lane and its
// "e+XX" in the four above, for the digits and decimal exponents of four
// values: split as formatenumber() splits them (the first digit, then two
// groups of three), by the same divisions and from the same tables, whose
// fourth bytes are 0. Zero's digits (its lanes set in `zero`) are cleared.
[[QUORNEL_AVX2_STEP]] inline void fourtexts(__m128i digits, __m256i exp10, __m256d zero,
                                            __m256i& even, __m256i& odd) {
  const __m256i all =
      _mm256_andnot_si256(_mm256_castpd_si256(zero), _mm256_cvtepu32_epi64(digits));
  const __m256i first =
      _mm256_srli_epi64(_mm256_mul_epu32(all, _mm256_set1_epi64x(0x431BDE83)), 50);
  const __m256i rest =
      _mm256_sub_epi64(all, _mm256_mul_epu32(first, _mm256_set1_epi64x(1'000'000)));
  const __m256i high =
      _mm256_srli_epi64(_mm256_mul_epu32(rest, _mm256_set1_epi64x(0x10624DD3)), 38);
  const __m256i low = _mm256_sub_epi64(rest, _mm256_mul_epu32(high, _mm256_set1_epi64x(1000)));
  const auto* triples = reinterpret_cast<const int*>(kTriples.data());
  const auto* exponents = reinterpret_cast<const int*>(kExponents.data());
  const __m256i t1 = _mm256_cvtepu32_epi64(_mm256_i64gather_epi32(triples, high, 4));
  const __m256i t0 = _mm256_cvtepu32_epi64(_mm256_i64gather_epi32(triples, low, 4));
  const __m256i ex = _mm256_cvtepu32_epi64(
      _mm256_i64gather_epi32(exponents, _mm256_add_epi64(exp10, _mm256_set1_epi64x(16)), 4));
  const __m256i head =
      _mm256_or_si256(_mm256_add_epi64(first, _mm256_set1_epi64x('0' | '.' << 8)),
                      _mm256_or_si256(_mm256_slli_epi64(t1, 16), _mm256_slli_epi64(t0, 40)));
  even = _mm256_unpacklo_epi64(head, ex);  // the first and third, sixteen bytes each
  odd = _mm256_unpackhi_epi64(head, ex);   // the second and fourth
}

}  // namespace

// formatenumber() for four numbers at once, each after a blank, where the
// processor has AVX2, with the same bytes. Gives 0 when any of the four is
// a value sevendigits() leaves to <charconv>. Each number is stored as
// sixteen bytes, written over by the next, so up to four bytes after the
// length it gives are written too.
[[gnu::target("avx2")]] std::size_t fourprintedavx2(double v0, double v1, double v2, double v3,
                                                    char* out) {
  const __m256d x = _mm256_set_pd(v3, v2, v1, v0);
  const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  const __m256d zero = _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ);
  __m128i digits;
  __m256i exp10, even, odd;
  if (!fourdigits(_mm256_or_pd(a, _mm256_and_pd(zero, _mm256_set1_pd(1.0))), digits, exp10)) {
    return 0;
  }
  fourtexts(digits, exp10, zero, even, odd);
  const auto signs = static_cast<unsigned>(_mm256_movemask_pd(x));
  char* p = out;
  // A blank and a minus, then the number over the minus unless it is
  // negative.
  auto put = [&p, signs](int k, __m128i number) {
    const unsigned minus = (signs >> k) & 1;
    std::memcpy(p, " -", 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1 + minus), number);
    p += 13 + minus;
  };
  put(0, _mm256_castsi256_si128(even));
  put(1, _mm256_castsi256_si128(odd));
  put(2, _mm256_extracti128_si256(even, 1));
  put(3, _mm256_extracti128_si256(odd, 1));
  return static_cast<std::size_t>(p - out);
}

// The reader works in 64-bit words: x86-64 only.
#if defined(__x86_64__)

namespace {

// The place and shape of one of a text record's numbers: from its first
// digit or point at `q`, `whole` digits, a point if `fraction` is not 0,
// and `fraction` digits.
struct Field {
  unsigned q, whole, fraction;
};

// The number whose field runs from `start` (just after its blank) to the
// blank at `end`, its bytes known to be digits, points and a minus at the
// start only (`signs`): where its digits stand.
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline Field field(
    unsigned start, unsigned end, std::uint64_t nondigit, std::uint64_t point,
    std::uint64_t signs) {
  const auto q = static_cast<unsigned>(start + ((signs >> start) & 1));
  const auto whole = static_cast<unsigned>(_tzcnt_u64(nondigit >> q));
  const auto dot = static_cast<unsigned>((point >> (q + whole)) & 1);
  return {q, whole, end - q - whole - dot};
}

// The sixteen bytes at q put through the shuffle of kDigitRows.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i digitrow(const char* p, Field f) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f.q));
  const __m128i row = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(kDigitRows[f.whole * 9 + f.fraction].data()));
  return _mm_shuffle_epi8(x, row);
}

}  // namespace

// A text record's four numbers as the host writes them, each after one
// blank: a minus or none, digits with a point among them or not, one to
// eight digits, and a blank after the last. The five blanks, the digits,
// points and minus signs of the first 48 bytes at p (which must have 64)
// are found at one look, the numbers' shapes checked all at once, and each
// number's digits shuffled into a row of eight bytes; the four rows are
// then valued, divided by their powers of ten, rounded to double and then
// to float, with their signs, as the one-number steps do it, so the bits
// are the same. Gives the bytes they take, up to the blank after the
// last, or 0 where any of the four is not of that form (the plain reader
// takes the record then).
[[gnu::target("avx2,bmi,bmi2,popcnt")]] std::size_t fourreadavx2(const char* p, float* out) {
  constexpr std::uint64_t kLook = (std::uint64_t{1} << 48) - 1;
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const char* table = kSplatted.data();
  asm("" : "+r"(table));
  const std::uint64_t blank = bytes64(lo, hi, table, kBlanks) & kLook;
  if ((blank & 1) == 0) return 0;
  // The four blanks after the first: where the numbers end.
  std::uint64_t rest = _blsr_u64(blank);
  const auto e0 = static_cast<unsigned>(_tzcnt_u64(rest));
  rest = _blsr_u64(rest);
  const auto e1 = static_cast<unsigned>(_tzcnt_u64(rest));
  rest = _blsr_u64(rest);
  const auto e2 = static_cast<unsigned>(_tzcnt_u64(rest));
  rest = _blsr_u64(rest);
  if (rest == 0) return 0;  // no fifth blank in the look
  const auto e3 = static_cast<unsigned>(_tzcnt_u64(rest));
  // The digits past the fifth blank do not count: each number ends at a
  // blank before it.
  const std::uint64_t digit = mask64(digitbytes(lo, table), digitbytes(hi, table));
  const std::uint64_t point = bytes64(lo, hi, table, kPoints);
  const std::uint64_t minus = bytes64(lo, hi, table, kMinus);
  // A minus just after a blank is a sign. The host writes no plus; a
  // number with one goes to the plain reader.
  const std::uint64_t inside = _bzhi_u64(~std::uint64_t{1}, e3);
  const std::uint64_t starts = (blank << 1) & inside;
  const std::uint64_t signs = minus & starts;
  const std::uint64_t nondigit = ~digit;
  const Field f0 = field(1, e0, nondigit, point, signs);
  const Field f1 = field(e0 + 1, e1, nondigit, point, signs);
  const Field f2 = field(e1 + 1, e2, nondigit, point, signs);
  const Field f3 = field(e2 + 1, e3, nondigit, point, signs);
  const unsigned c0 = f0.whole + f0.fraction, c1 = f1.whole + f1.fraction,
                 c2 = f2.whole + f2.fraction, c3 = f3.whole + f3.fraction;
  // One to eight digits each, and nothing but digits after the sign and
  // the point: field() counts every byte after them as a digit, so that a
  // second point, a second sign or any other byte in a number makes the
  // count more than the digits between the first blank and the fifth.
  if (((c0 - 1) | (c1 - 1) | (c2 - 1) | (c3 - 1)) > 7 ||
      static_cast<unsigned>(_mm_popcnt_u64(digit & inside)) != c0 + c1 + c2 + c3) {
    return 0;
  }
  const __m256i rows01 =
      _mm256_inserti128_si256(_mm256_castsi128_si256(digitrow(p, f0)), digitrow(p, f1), 1);
  const __m256i rows23 =
      _mm256_inserti128_si256(_mm256_castsi128_si256(digitrow(p, f2)), digitrow(p, f3), 1);
  // The digits 0 to 9 (the zeros below them stay 0), in 64-bit lanes in
  // the order 0, 2, 1, 3; valued in pairs, fours and the eight.
  const __m256i rows = _mm256_subs_epu8(_mm256_unpacklo_epi64(rows01, rows23),
                                        _mm256_set1_epi8('0'));
  const __m256i pairs = _mm256_maddubs_epi16(rows, _mm256_set1_epi16(10 | 1 << 8));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(100 | 1 << 16));
  const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                                          _mm256_srli_epi64(fours, 32));
  const __m128i values = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(eights, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0)));
  const __m256d scaled =
      _mm256_div_pd(_mm256_cvtepi32_pd(values),
                    _mm256_setr_pd(kPow10[f0.fraction], kPow10[f1.fraction],
                                   kPow10[f2.fraction], kPow10[f3.fraction]));
  const auto negative = static_cast<unsigned>(_pext_u64(signs, starts));
  const __m128 floats = _mm_or_ps(
      _mm256_cvtpd_ps(scaled),
      _mm_loadu_ps(reinterpret_cast<const float*>(kSignLanes[negative].data())));
  _mm_storeu_ps(out, floats);
  return e3;
}

#endif  // __x86_64__

}  // namespace quornel

#endif
