// Crash safety: a run killed at any moment leaves the host's drawing under
// its name, either as it was or completely rewritten, never missing, empty
// or cut short. The rewrite goes to "temp.txt", is flushed to disk and then
// renamed over "jwc_temp.txt" in one step, so no moment of the run exposes
// anything else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness.h"

namespace reliability {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

TEST(CrashSafety, KilledAtManyMomentsLeavesOldOrNewDrawing) {
  const std::vector<std::string> args{"/sREPLACED TEXT \x82\xa0", "/h2"};
  const std::string old = sampledrawing(24u << 20);

  // One full run gives the new drawing and how long a run takes.
  TempDir ref;
  writefile(ref / "jwc_temp.txt", old);
  Result full = runquornel(ref.path(), args);
  ASSERT_EQ(full.exitcode, 0) << escaped(full.out);
  const std::string fresh = readfile(ref / "jwc_temp.txt").value();
  ASSERT_NE(fresh, old);
  const auto span = duration_cast<nanoseconds>(full.elapsed);

  // Kills spread evenly from the start of a run to a little past its end.
  constexpr int kKills = 40;
  int killed = 0, killedold = 0, killednew = 0, finished = 0;
  TempDir work;
  for (int i = 0; i < kKills; ++i) {
    emptydir(work.path());
    writefile(work / "jwc_temp.txt", old);
    const nanoseconds at = span * 11 / 10 * i / (kKills - 1);
    Result r = runquornel(work.path(), args, {}, at);
    const double ms = std::chrono::duration<double, std::milli>(at).count();

    std::optional<std::string> got = readfile(work / "jwc_temp.txt");
    ASSERT_TRUE(got) << "no jwc_temp.txt after a kill at " << ms << " ms";
    const bool isold = *got == old, isnew = *got == fresh;
    ASSERT_TRUE(isold || isnew) << "after a kill at " << ms << " ms jwc_temp.txt holds "
                                << got->size() << " bytes, neither the old drawing ("
                                << old.size() << ") nor the new one (" << fresh.size() << ")";
    for (const std::string& name : listdir(work.path())) {
      EXPECT_TRUE(name == "jwc_temp.txt" || name == "temp.txt") << "left behind: " << name;
    }
    if (r.signal == SIGKILL) {
      ++killed;
      (isold ? killedold : killednew) += 1;
    } else {
      EXPECT_EQ(r.exitcode, 0) << "a run that ended by itself failed";
      EXPECT_TRUE(isnew) << "a run that ended by itself left the old drawing";
      ++finished;
    }
  }
  std::printf("full run %.0f ms; %d kills mid-run (%d left the old drawing, %d the new), "
              "%d runs had ended before their kill\n",
              std::chrono::duration<double, std::milli>(full.elapsed).count(), killed, killedold,
              killednew, finished);
  // Otherwise the kills missed the run and showed nothing.
  EXPECT_GE(killed, kKills / 2);
  EXPECT_GT(killedold, 0);
}

}  // namespace
}  // namespace reliability
