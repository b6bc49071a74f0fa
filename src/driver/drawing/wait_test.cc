// The bound of a run's wait: QUORNEL_WAIT read strictly, and a patience
// that runs out when its seconds are spent, never before.
#include "driver/drawing/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace quornel {
namespace {

TEST(WaitFor, TakesWholeSecondsFromZeroTo3600AndWarnsOfAnythingElse) {
  struct Case {
    const char* setting;  // null: unset
    int seconds;
    bool warns;
  };
  // A number must fill the whole string: "5s" parses as 5 but stops before the end, and " 5" fails
  // because from_chars skips no blanks. "3601" is one past kWaitMost, and the last value overflows
  // an int.
  for (const Case& c : {Case{nullptr, 60, false}, Case{"0", 0, false}, Case{"2", 2, false},
                        Case{"3600", 3600, false}, Case{"3601", 60, true}, Case{"-1", 60, true},
                        Case{"", 60, true}, Case{"5s", 60, true}, Case{" 5", 60, true},
                        Case{"1.5", 60, true}, Case{"99999999999999", 60, true}}) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    std::string warning;
    EXPECT_EQ(waitfor(c.setting, warning), c.seconds);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    if (c.warns) {
      EXPECT_NE(warning.find("QUORNEL_WAIT="), std::string::npos) << warning;
    }
  }
}

// With a bound of 0 the first call already finds the wait spent, however little time has passed.
TEST(Patience, ZeroSecondsGiveUpAtOnce) {
  Patience none(0);
  EXPECT_EQ(none.next(std::chrono::milliseconds(20)).count(), 0);
}

TEST(Patience, WaitsInStepsNoLongerThanAskedUntilItsTimeIsSpent) {
  using namespace std::chrono;
  // One second is also the quiet time, and the bound is checked first, so this wait ends without
  // printing its notice.
  Patience one(1);
  const auto start = steady_clock::now();
  int steps = 0;
  // Until the bound is reached next() gives at least 1 ms, so zero can only mean the time is
  // spent.
  for (milliseconds d; (d = one.next(milliseconds(50))).count() > 0; ++steps) {
    EXPECT_LE(d.count(), 50);
    ASSERT_LT(steps, 10000);
    std::this_thread::sleep_for(d);
  }
  EXPECT_GE(steady_clock::now() - start, milliseconds(1000)) << "gave up early";
  EXPECT_GT(steps, 1);
}

}  // namespace
}  // namespace quornel
