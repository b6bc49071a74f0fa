#include "bytes/cpu.h"

namespace quornel {

namespace {

bool processorhasavx2() {
#if defined(__SSE2__) && defined(__GNUC__)
  __builtin_cpu_init();  // asked before main(), perhaps before libgcc's own start-up
  return __builtin_cpu_supports("avx2");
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
