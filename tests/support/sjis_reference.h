// Test helper: the Shift-JIS walks as the host defines them, one byte at a
// time with one bit of state. Production measures texts with jlasttail()
// and JTailWalk, which take short cuts; the tests hold them to these.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/sjis.h"

namespace quornel::reference {

/// Number of characters of `s` (an invalid pair ends the count, uncounted;
/// a lead byte cut off by the end is not counted).
inline long long jstrlen(std::string_view s) {
  long long count = 0;
  bool inpair = false;
  for (unsigned char c : s) {
    if (inpair) {
      if (!istrailbyte(c)) return count;
      inpair = false;
      ++count;
    } else if (isleadbyte(c)) {
      inpair = true;
    } else {
      ++count;
    }
  }
  return count;
}

/// Byte offset after `n` characters of `s`; a negative `n` means no limit
/// (the count is taken as unsigned 16 bits by the host: -1 is no limit).
/// Stops on a lead byte cut off by the end, and just after the byte that
/// breaks a pair.
inline std::size_t jstradv(std::string_view s, long long n) {
  std::size_t pos = 0;
  long long passed = 0;
  bool inpair = false;
  for (;;) {
    if (n >= 0 && passed >= n) return pos;
    if (pos == s.size()) return inpair ? pos - 1 : pos;
    auto c = static_cast<unsigned char>(s[pos++]);
    if (inpair) {
      inpair = false;
      if (!istrailbyte(c)) return pos;
      ++passed;
    } else if (isleadbyte(c)) {
      inpair = true;
    } else {
      ++passed;
    }
  }
}

/// Byte length of `s` from jstradv(s, n) to its end.
inline long long jtaillen(std::string_view s, long long n) {
  return static_cast<long long>(s.size() - jstradv(s, n));
}

}  // namespace quornel::reference
