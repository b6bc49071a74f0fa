// What the processor offers beyond what the build may assume everywhere.
// The wider code paths are built beside the plain ones, each in a file of
// its own (*_sse2.cc, *_avx2.cc), and chosen once, at start-up, into
// `cpupaths`, so that one binary runs on every x86 machine and no call asks
// the processor again; each gives the same results as the path it stands
// in for.
#pragma once

#include <cstddef>

/// The attributes of a step of an AVX2 path: built for AVX2 and always
/// inlined into the path that calls it, which has that target too. (A
/// lambda would not take the target of the function it stands in, so the
/// steps are functions of their own.)
#define QUORNEL_AVX2_STEP gnu::target("avx2"), gnu::always_inline

namespace quornel {

/// The CR squeezers of totext() (textio.h): [from, last) moved down to
/// `to`, its CRs dropped, giving the new end. By runs of memchr and
/// memmove on any processor (textio.cc); sixteen bytes at a time with SSE2
/// (textio_sse2.cc); thirty-two with AVX2 (textio_avx2.cc).
char* dropcrbyruns(char* to, char* from, char* last);
char* dropcrsse2(char* to, char* from, char* last);
char* dropcravx2(char* to, char* from, char* last);

/// formatnumbers() (numbers.h) for four numbers at once with AVX2
/// (numbers_avx2.cc), each after a blank, up to four bytes stored past
/// the length it gives; 0 when one of them is left to the plain printer.
/// The four come in registers: the caller has just stored them one by one,
/// and one wide load of such stores waits for all of them to be written.
std::size_t fourprintedavx2(double v0, double v1, double v2, double v3, char* out);

/// readfloats() (numbers.h) of a text record's four numbers, as the host
/// writes them, with AVX2 and the bit instructions of BMI1, BMI2 and
/// POPCNT (numbers_avx2.cc; x86-64 only): at p, which has 64 bytes, into
/// out[0] to out[3]; gives the bytes taken, or 0 (nothing stored) for a
/// record that the plain reader takes.
std::size_t fourreadavx2(const char* p, float* out);

/// The paths this processor runs, chosen once.
struct CpuPaths {
  bool avx2 = false;                                      // the AVX2 paths run
  char* (*dropcr)(char* to, char* from, char* last) = dropcrbyruns;  // the widest squeezer
  std::size_t (*fourprinted)(double, double, double, double, char*) = nullptr;  // none: one by one
  std::size_t (*fourread)(const char*, float*) = nullptr;  // none: the plain reader
};

/// Set before main() from what the processor has; changed after that only
/// by allowavx2().
extern CpuPaths cpupaths;

/// True when this build has AVX2 code paths and the processor runs them,
/// unless the tests turned them off.
inline bool hasavx2() { return cpupaths.avx2; }

/// Turns the AVX2 paths off, or on again where the processor has them: for
/// the tests that hold each way to the other, before any thread starts.
void allowavx2(bool on);

}  // namespace quornel
