// Test helper: everything a text reader still has to give.
#pragma once

#include <string>

#include "exchange/textio.h"

namespace quornel::testing {

/// The bytes left in `in`, read one at a time through get().
inline std::string drain(TextReader& in) {
  std::string got;
  for (int c; (c = in.get()) != kEnd;) got += static_cast<char>(c);
  return got;
}

}  // namespace quornel::testing
