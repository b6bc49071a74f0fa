// Crash safety: a run killed at any moment leaves the host's drawing under
// its name, either as it was or completely rewritten, never missing, empty
// or cut short. The rewrite goes to a work file of the run's own, is flushed
// to disk and then renamed over "jwc_temp.txt" in one step (a killed run may
// leave that hidden work file, which the next run removes; see
// race_test.cc), so no moment of the run exposes
// anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <string>

#include "harness.h"

namespace reliability {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

TEST(CrashSafety, KilledAtManyMomentsLeavesOldOrNewDrawing) {
  const std::vector<std::string> args{"/sREPLACED TEXT \x82\xa0", "/h2"};
  const std::string old = sampledrawing((16u << 20) / kShrink);

  // Full runs give the new drawing and how long a run takes: the shortest
  // of three, as the first may pay for a cold start.
  TempDir ref;
  std::string fresh;
  nanoseconds span = nanoseconds::max();
  for (int i = 0; i < 3; ++i) {
    writefile(ref / "jwc_temp.txt", old);
    Result full = runquornel(ref.path(), args);
    ASSERT_EQ(full.exitcode, 0) << escaped(full.out);
    fresh = readfile(ref / "jwc_temp.txt").value();
    span = std::min(span, duration_cast<nanoseconds>(full.elapsed));
  }
  ASSERT_NE(fresh, old);

  // A kill at `at` after the start, and what it left.
  int killed = 0, killedold = 0, killednew = 0, finished = 0;
  TempDir work;
  auto killat = [&](nanoseconds at) {
    emptydir(work.path());
    writefile(work / "jwc_temp.txt", old);
    Result r = runquornel(work.path(), args, {}, at);
    const long long us = at.count() / 1000;

    std::optional<std::string> got = readfile(work / "jwc_temp.txt");
    if (!got) {
      ADD_FAILURE() << "no jwc_temp.txt after a kill at " << us << " us";
      return false;
    }
    const bool isold = *got == old, isnew = *got == fresh;
    if (!isold && !isnew) {
      ADD_FAILURE() << "after a kill at " << us << " us jwc_temp.txt holds " << got->size()
                    << " bytes, neither the old drawing (" << old.size()
                    << ") nor the new one (" << fresh.size() << ")";
      return false;
    }
    for (const std::string& name : listdir(work.path())) {
      EXPECT_TRUE(name == "jwc_temp.txt" || name.rfind(".quornel-", 0) == 0)
          << "left behind: " << name;
    }
    if (r.signal == SIGKILL) {
      ++killed;
      (isold ? killedold : killednew) += 1;
    } else {
      EXPECT_EQ(r.exitcode, 0) << "a run that ended by itself failed";
      EXPECT_TRUE(isnew) << "a run that ended by itself left the old drawing";
      ++finished;
    }
    return isold;
  };

  // First kills spread evenly from the start of a run to a little past its
  // end. They also find about where the new drawing takes the old one's
  // place: after the last kill that left the old drawing.
  constexpr int kSpread = 30, kNear = 30;
  nanoseconds lastold{0}, firstnew = span * 11 / 10;
  for (int i = 0; i < kSpread; ++i) {
    const nanoseconds at = span * 11 / 10 * i / (kSpread - 1);
    bool isold = killat(at);
    if (HasFailure()) return;
    if (isold) lastold = std::max(lastold, at);
    else firstnew = std::min(firstnew, at);
  }
  // Then more kills close around that moment, where a replacement that is
  // not one atomic step would show a missing or partial drawing.
  const nanoseconds from = std::max(nanoseconds{0}, std::min(lastold, firstnew) - span / 20);
  const nanoseconds to = std::max(lastold, firstnew) + span / 20;
  for (int i = 0; i < kNear; ++i) {
    killat(from + (to - from) * i / (kNear - 1));
    if (HasFailure()) return;
  }
  // A run may go faster than the three that set the span (the machine's
  // load changes), and late kills then find it ended: kills in the first
  // half of a run, where it surely still goes, make up the count.
  constexpr int kWanted = (kSpread + kNear) / 2;
  for (int i = 0; killed < kWanted && i < 3 * kWanted; ++i) {
    killat(span * (1 + i % 10) / 20);
    if (HasFailure()) return;
  }

  std::printf("full run %.0f ms; %d kills mid-run (%d left the old drawing, %d the new), "
              "%d runs had ended before their kill; close kills from %.0f to %.0f ms\n",
              std::chrono::duration<double, std::milli>(span).count(), killed, killedold,
              killednew, finished, std::chrono::duration<double, std::milli>(from).count(),
              std::chrono::duration<double, std::milli>(to).count());
  // Otherwise the kills missed the run and showed nothing.
  EXPECT_GE(killed, kWanted);
  EXPECT_GT(killedold, 0);
}

// With -b the backup is made in one step with the replacement: a run
// killed at any moment leaves, under jwc_temp.txt~, the older backup or the
// new one (the drawing as it was), never neither; the new one whenever the
// drawing has been replaced. The run after it removes what the killed run
// left of its own.
TEST(CrashSafety, KilledWithABackupLeavesTheOlderOrTheNewBackup) {
  const std::vector<std::string> args{"-b", "/sNEW"};
  const std::string old = sampledrawing(256u << 10);
  const std::string older = "an older backup\r\n";
  const std::string fresh = through(old, {"/sNEW"});
  TempDir ref;
  nanoseconds span = nanoseconds::max();
  for (int i = 0; i < 3; ++i) {
    writefile(ref / "jwc_temp.txt", old);
    Result full = runquornel(ref.path(), args);
    ASSERT_EQ(full.exitcode, 0) << escaped(full.out);
    span = std::min(span, duration_cast<nanoseconds>(full.elapsed));
  }
  std::mt19937_64 random(20270103);  // the same instants on every run of the test
  std::uniform_int_distribution<long long> instant(0, span.count() * 12 / 10);
  constexpr int kKills = 120;
  int killed = 0, runs = 0;
  TempDir work;
  // A loaded machine runs some faster than the reference and ends them
  // before their kill: more runs, up to three times as many, make up the
  // count of kills.
  for (; runs < kKills || (killed < kKills / 2 && runs < 3 * kKills); ++runs) {
    emptydir(work.path());
    writefile(work / "jwc_temp.txt", old);
    writefile(work / "jwc_temp.txt~", older);
    const nanoseconds at{instant(random)};
    const Result r = runquornel(work.path(), args, {}, at);
    killed += r.signal == SIGKILL;
    const long long us = at.count() / 1000;
    const std::optional<std::string> drawing = readfile(work / "jwc_temp.txt");
    const std::optional<std::string> backup = readfile(work / "jwc_temp.txt~");
    ASSERT_TRUE(drawing && (*drawing == old || *drawing == fresh)) << "at " << us << " us";
    ASSERT_TRUE(backup) << "no backup after a kill at " << us << " us";
    EXPECT_TRUE(*backup == older || *backup == old) << "at " << us << " us";
    if (*drawing == fresh) EXPECT_EQ(*backup, old) << "at " << us << " us";
    Result next = runquornel(work.path(), {"/sNEW"});
    ASSERT_EQ(next.exitcode, 0) << "after a kill at " << us << " us: " << escaped(next.out);
    for (const std::string& name : listdir(work.path())) {
      EXPECT_TRUE(name == "jwc_temp.txt" || name == "jwc_temp.txt~")
          << "left behind after a kill at " << us << " us: " << name;
    }
    EXPECT_EQ(readfile(work / "jwc_temp.txt~"), backup) << "at " << us << " us";
    if (HasFailure()) return;
  }
  std::printf("full run %.0f ms; %d of %d runs killed\n",
              std::chrono::duration<double, std::milli>(span).count(), killed, runs);
  EXPECT_GE(killed, kKills / 2);  // otherwise the kills missed the runs
}

}  // namespace
}  // namespace reliability
