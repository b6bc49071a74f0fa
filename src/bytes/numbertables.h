// The tables that the number readers and printers share, the plain paths
// and the AVX2 printer alike: powers of ten and the digit texts.
#pragma once

#include <array>

namespace quornel::numbertables {

/// 10^0 to 10^22, each exact in a double.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^-16 to 10^7, each the double nearest to it: the powers of ten that
// the printers' estimate of the decimal exponent is checked against.
inline constexpr double kTens[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
                                   1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
                                   1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7};

// "e-16" to "e+07", the exponents sevendigits() gives, four bytes each.
inline constexpr auto kExponents = [] {
  std::array<char, 4 * 24> t{};
  for (int e = -16; e <= 7; ++e) {
    char* p = t.data() + 4 * (e + 16);
    p[0] = 'e';
    p[1] = e < 0 ? '-' : '+';
    p[2] = static_cast<char>('0' + (e < 0 ? -e : e) / 10);
    p[3] = static_cast<char>('0' + (e < 0 ? -e : e) % 10);
  }
  return t;
}();

// "000" to "999", four bytes each, the fourth 0.
inline constexpr auto kTriples = [] {
  std::array<char, 4000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[4 * i] = static_cast<char>('0' + i / 100);
    t[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    t[4 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

}  // namespace quornel::numbertables
