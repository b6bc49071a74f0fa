// The AVX2 printer of four numbers at once: formatnumbers() takes it
// through cpupaths where the processor has AVX2 (cpu.h).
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

}  // namespace quornel

#endif
