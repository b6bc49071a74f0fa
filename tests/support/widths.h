// Test helper for the code paths chosen by what the processor offers: a
// test body run once with the AVX2 paths (where the processor has them)
// and once without, so that each way is held to the same results.
#pragma once

#include "bytes/cpu.h"

namespace quornel::testing {

/// Runs `body(wide)` with the AVX2 paths on and then off; on again after.
template <class Body>
void eachwidth(Body body) {
  for (bool wide : {true, false}) {
    allowavx2(wide);
    body(wide);
  }
  allowavx2(true);
}

}  // namespace quornel::testing
