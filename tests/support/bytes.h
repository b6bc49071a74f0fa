// Test helper: bytes shown so that a failing comparison is readable
// whatever the encoding. Printable ASCII stays as it is; a backslash, CR,
// LF and tab are written \\, \r, \n and \t; every other byte is \xNN. After
// each \n a real line break follows, so that long outputs read line by line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace quornel::testing {

/// `s` escaped as above; with `limit`, only its first `limit` bytes,
/// followed by "..." when there were more.
inline std::string escaped(std::string_view s, std::size_t limit = std::string_view::npos) {
  std::string out;
  for (unsigned char c : s.substr(0, limit)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

}  // namespace quornel::testing
