// The host's lines and the guard that every way into a run shares.
#include "driver/run/steps.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "driver/words/console.h"

namespace quornel {
namespace {

// A failure puts the one line the host compares, byte for byte, alone on
// standard output, and the reason for people on standard error only.
TEST(HostMessages, TheHostsLineAloneOnStandardOutput) {
  struct Case {
    Failed what;
    const char* line;
  } cases[] = {
      {Failed::kOpen, "File not open\n"},
      {Failed::kRead, "File not read\n"},
      {Failed::kWrite, "File not written\n"},
      {Failed::kReplace, "File not replaced\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    say(c.what, {"jwc_temp.txt: ", "the disk is on fire"});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.line);
    EXPECT_NE(err.find("jwc_temp.txt: the disk is on fire"), std::string::npos) << err;
    EXPECT_EQ(err.find(c.line), std::string::npos) << err;
  }
}

TEST(Guarded, GivesWhatTheStepGivesAndRunsNothingBefore) {
  int before = 0;
  EXPECT_EQ(guarded(Failed::kRead, [] { return kNotReplaced; }, [&] { ++before; }),
            kNotReplaced);
  EXPECT_TRUE(guarded(Failed::kRead, [] { return true; }, [&] { ++before; }));
  EXPECT_EQ(before, 0);
}

// Out of memory or of threads: the message of the read or the write the
// step was part of, after what must come before it, and a failed status.
TEST(Guarded, ExhaustionIsAFailedReadOrWrite) {
  struct Case {
    Failed during;
    int thrown;  // 0 bad_alloc, 1 length_error, 2 system_error
    const char* line;
  } cases[] = {
      {Failed::kRead, 0, "before\nFile not read\n"},
      {Failed::kRead, 1, "before\nFile not read\n"},
      {Failed::kRead, 2, "before\nFile not read\n"},
      {Failed::kWrite, 0, "before\nFile not written\n"},
      {Failed::kWrite, 2, "before\nFile not written\n"},
  };
  for (const Case& c : cases) {
    const auto step = [&]() -> Status {
      if (c.thrown == 0) throw std::bad_alloc();
      if (c.thrown == 1) throw std::length_error("too long");
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Status s = guarded(c.during, step, [] { writeconsole("before\n"); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, kFileFailed) << c.line;
    EXPECT_EQ(out, c.line);
    EXPECT_NE(err, "") << c.line;
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool went = guarded(Failed::kRead, []() -> bool { throw std::bad_alloc(); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File not read\n");
  EXPECT_FALSE(went);
}

}  // namespace
}  // namespace quornel
