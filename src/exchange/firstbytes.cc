/*
 * Inspects bytes in the caller's buffer once the wrapped source has filled it, with at_ carrying
 * the position between reads.
 */
#include "exchange/firstbytes.h"

#include <algorithm>
#include <cstring>

namespace quornel {

long long FirstBytes::read(char* buf, std::size_t n) {
  const long long k = raw_.read(buf, n);
  if (k <= 0 || at_ >= kLooked) return k;
  const auto* b = reinterpret_cast<const unsigned char*>(buf);
  const auto got = static_cast<std::size_t>(k);
  const auto look = static_cast<std::size_t>(std::min<std::uint64_t>(got, kLooked - at_));
  nul_ = nul_ || std::memchr(b, 0, look) != nullptr;
  // The mark's two bytes may come in two reads.
  if (at_ == 0) first_ = b[0];
  // Where the file's second byte lies in this read, or got if absent: after a one-byte first read,
  // it is at 0.
  const std::size_t second = at_ == 0 ? 1 : at_ == 1 ? 0 : got;
  if (second < got) {
    const unsigned char a = first_, c = b[second];
    bom_ = (a == 0xFF && c == 0xFE) || (a == 0xFE && c == 0xFF);
  }
  at_ += got;
  return k;
}

bool FirstBytes::rewind() {
  if (!raw_.rewind()) return false;
  // The findings in nul_ and bom_ outlast the rewind.
  at_ = 0;
  return true;
}

}  // namespace quornel
