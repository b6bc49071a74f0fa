// Test helper: output that fails part way, like a full disk.
#pragma once

#include <cstddef>
#include <string>

#include "bytes/textio.h"

namespace quornel::testing {

/// A sink that takes its first `room` bytes, kept in `out`, and fails every
/// write after.
class FullSink : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool write(const char* buf, std::size_t n) override {
    if (out.size() + n > room_) return false;
    out.append(buf, n);
    return true;
  }
  std::string out;

 private:
  std::size_t room_;
};

}  // namespace quornel::testing
