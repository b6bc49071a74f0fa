// What the processor offers beyond what the build may assume everywhere.
// The wider code paths are built beside the plain ones and chosen at run
// time, so that one binary runs on every x86 machine; each gives the same
// results as the path it stands in for.
#pragma once

namespace quornel {

/// True when this build has AVX2 code paths and the processor runs them.
/// Asked of the processor once a run.
inline bool hasavx2() {
#if defined(__SSE2__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace quornel
