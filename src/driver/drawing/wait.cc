#include "driver/drawing/wait.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {
// Quiet for the first second: most waits are a run that is about to end.
constexpr std::chrono::milliseconds kQuiet{1000};
}  // namespace

int waitfor(const char* setting, std::string& warning) {
  if (setting == nullptr) return kWaitDefault;
  int n = -1;
  const char* end = setting + std::strlen(setting);
  const auto [at, error] = std::from_chars(setting, end, n);
  if (error == std::errc() && at == end && at != setting && n >= 0 && n <= kWaitMost) return n;
  // Shown with its control bytes escaped: the environment is anyone's.
  warning = trf("QUORNEL_WAIT={1} is no whole number of seconds from 0 to 3600; "
                "waiting up to {2} s", {shownargument(setting), std::to_string(kWaitDefault)});
  return kWaitDefault;
}

Patience::Patience(int seconds) : seconds_(seconds) {}

std::chrono::milliseconds Patience::next(std::chrono::milliseconds most) {
  using std::chrono::milliseconds;
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start_);
  const milliseconds bound = std::chrono::seconds(seconds_);
  if (waited >= bound) return milliseconds(0);
  if (!said_ && waited >= kQuiet) {
    said_ = true;
    writereason(tr("waiting for another program that holds the lock on this directory"));
  }
  // Never past the bound, and never past the moment to say it.
  milliseconds left = bound - waited;
  if (!said_ && kQuiet > waited) left = std::min(left, kQuiet - waited + milliseconds(1));
  return std::max(milliseconds(1), std::min(most, left));
}

}  // namespace quornel
