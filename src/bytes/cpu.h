// What the processor offers beyond what the build may assume everywhere.
// The wider code paths are built beside the plain ones and chosen at run
// time, so that one binary runs on every x86 machine; each gives the same
// results as the path it stands in for.
#pragma once

/// The attributes of a step of an AVX2 path: built for AVX2 and always
/// inlined into the path that calls it, which has that target too. (A
/// lambda would not take the target of the function it stands in, so the
/// steps are functions of their own.)
#define QUORNEL_AVX2_STEP gnu::target("avx2"), gnu::always_inline

namespace quornel {

namespace cpudetail {
inline bool& avx2() {
#if defined(__SSE2__) && defined(__GNUC__)
  static bool on = __builtin_cpu_supports("avx2");
#else
  static bool on = false;
#endif
  return on;
}
}  // namespace cpudetail

/// True when this build has AVX2 code paths and the processor runs them
/// (asked of the processor once a run), unless the tests turned them off.
inline bool hasavx2() { return cpudetail::avx2(); }

/// Turns the AVX2 paths off, or on again where the processor has them: for
/// the tests that hold each way to the other, before any thread starts.
inline void allowavx2(bool on) {
#if defined(__SSE2__) && defined(__GNUC__)
  cpudetail::avx2() = on && __builtin_cpu_supports("avx2");
#else
  (void)on;
#endif
}

}  // namespace quornel
