#include "bytes/textmode.h"

#include <algorithm>

namespace quornel {

long long TextModeSource::read(char* buf, std::size_t n) {
  if (ended_ || n == 0) return endstatus_;
  for (;;) {
    const long long k = raw_.read(buf, n);
    if (k <= 0) {
      ended_ = true;
      endstatus_ = k < 0 ? -1 : 0;
      return endstatus_;
    }
    // A read of nothing but CRs gives no byte: the next read is made.
    std::size_t at = 0;
    const std::size_t len = totext(buf, static_cast<std::size_t>(k), ended_, &at);
    if (ended_) {
      ctrlz(at, static_cast<std::size_t>(k));
    } else {
      rawat_ += static_cast<std::uint64_t>(k);
      rawend_ = std::max(rawend_, rawat_);
    }
    if (len > 0 || ended_) return len > 0 ? static_cast<long long>(len) : 0;
  }
}

// A Ctrl-Z at raw byte `at` of a read of `n`: does anything follow it? Only
// when it is the read's last byte is one more byte read to know.
void TextModeSource::ctrlz(std::size_t at, std::size_t n) {
  rawat_ += at;
  rawend_ = std::max(rawend_, rawat_);
  char probe;
  dropped_ = dropped_ || at + 1 < n || raw_.read(&probe, 1) > 0;
}

bool TextModeSource::rewind() {
  if (!raw_.rewind()) return false;
  ended_ = false;
  endstatus_ = 0;
  rawat_ = 0;
  return true;
}

}  // namespace quornel
