// Signs that a file is no exchange file, seen in the bytes as the header
// scan reads them: no second look at the file. A drawing of the host is
// Shift-JIS text, which has no NUL byte and no UTF-16 byte-order mark; a
// UTF-16 text, a binary file or random bytes have one or the other early
// on. The run goes on all the same: these are words for the user, not
// reasons to refuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes/textio.h"

namespace quornel {

/// A ByteSource that passes the bytes of `raw` on unchanged and looks at
/// the first kLooked of them.
class FirstBytes final : public ByteSource {
 public:
  static constexpr std::uint64_t kLooked = 1024;

  explicit FirstBytes(ByteSource& raw) : raw_(raw) {}
  long long read(char* buf, std::size_t n) override;
  bool rewind() override;

  /// The file starts with FF FE or FE FF.
  bool utf16bom() const { return bom_; }
  /// A 00 byte stands among the first kLooked bytes.
  bool nul() const { return nul_; }

 private:
  ByteSource& raw_;
  std::uint64_t at_ = 0;  // raw offset of the next byte read
  unsigned char first_ = 0;  // the first byte, once read
  bool bom_ = false, nul_ = false;
};

}  // namespace quornel
