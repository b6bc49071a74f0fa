#include "exchange/textmode.h"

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
    const std::size_t len = totext(buf, static_cast<std::size_t>(k), ended_);
    if (len > 0 || ended_) return len > 0 ? static_cast<long long>(len) : 0;
  }
}

bool TextModeSource::rewind() {
  if (!raw_.rewind()) return false;
  ended_ = false;
  endstatus_ = 0;
  return true;
}

}  // namespace quornel
