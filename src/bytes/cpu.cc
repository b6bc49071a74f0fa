#include "bytes/cpu.h"

// glibc's header is C: only GCC takes its _Bool in C++.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#define QUORNEL_GLIBC_CPU 1
#include <sys/platform/x86.h>
#endif

namespace quornel {

namespace {

// glibc has asked the processor already, at start-up; libgcc's own look
// (__builtin_cpu_supports) asks it again a dozen times, and in a virtual
// machine each of those questions costs enough for a small drawing's run
// to notice (bench/README.md, "A small drawing's start-up").
bool processorhasavx2() {
#if defined(__SSE2__) && defined(QUORNEL_GLIBC_CPU)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__SSE2__) && defined(__GNUC__)
  __builtin_cpu_init();  // asked before main(), perhaps before libgcc's own start-up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The bit instructions that the AVX2 number reader takes beside AVX2
// (every processor with AVX2 but a few has them).
[[maybe_unused]] bool processorhasbits() {
#if defined(__SSE2__) && defined(QUORNEL_GLIBC_CPU)
  return CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(POPCNT);
#elif defined(__SSE2__) && defined(__GNUC__)
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

CpuPaths choose(bool avx2) {
  CpuPaths p;
#if defined(__SSE2__)
  p.dropcr = dropcrsse2;
#endif
#if defined(__SSE2__) && defined(__GNUC__)
  if (avx2) {
    p.avx2 = true;
    p.dropcr = dropcravx2;
    p.fourprinted = fourprintedavx2;
#if defined(__x86_64__)
    if (processorhasbits()) p.fourread = fourreadavx2;
#endif
  }
#else
  (void)avx2;
#endif
  return p;
}

}  // namespace

CpuPaths cpupaths = choose(processorhasavx2());

void allowavx2(bool on) { cpupaths = choose(on && processorhasavx2()); }

}  // namespace quornel
