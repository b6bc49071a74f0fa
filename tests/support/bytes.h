// Test helper: bytes shown so that a failing comparison is readable
// whatever the encoding: printable ASCII as it is, everything else as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quornel::testing {

inline std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace quornel::testing
