// The 80-bit arithmetic of measure.cc needs more than the type: the x87
// must also run with its precision control at the 64-bit mantissa. Linux
// starts processes that way; on Windows the C runtime's start-up sets it
// (the system's own default is the 53-bit mantissa of a double), so this
// runs in every build, under Wine too.
#include <gtest/gtest.h>

namespace {

TEST(ExtendedTest, ArithmeticKeepsTheWholeMantissaAtRunTime) {
  volatile long double one = 1.0L, tiny = 0x1p-63L, three = 3.0L;
  // Exact with a 64-bit mantissa; rounds to 1 with a 53-bit one.
  long double sum = one + tiny;
  EXPECT_EQ(sum - one, 0x1p-63L);
  // A quotient rounded to 64 bits is not a double.
  long double third = one / three;
  EXPECT_NE(third, static_cast<long double>(static_cast<double>(third)));
}

}  // namespace
