// How long a run waits for another run in the same directory, and saying
// so. The host that started Quornel waits for it in turn, and a person who
// sees nothing happen may end the host and lose unsaved work: so the wait
// is bounded and, once it lasts, said aloud on standard error.
#pragma once

#include <chrono>
#include <string>

namespace quornel {

/// Seconds to wait when QUORNEL_WAIT is unset or not usable.
inline constexpr int kWaitDefault = 60;
/// The longest wait QUORNEL_WAIT may ask for, in seconds.
inline constexpr int kWaitMost = 3600;

/// The seconds to wait from the value of QUORNEL_WAIT (`setting`, null when
/// unset): a whole number from 0 (do not wait) to 3600 as given; anything
/// else gives kWaitDefault and sets `warning` to a line that says so.
int waitfor(const char* setting, std::string& warning);

/// The wait of one run: started when the object is made, shared by every
/// lock the run waits for, so that their waits add up to one bound.
class Patience {
 public:
  explicit Patience(int seconds);
  /// How long to wait before trying a held lock again: at most `most`, and
  /// zero once the run has waited its time. After about a second of waiting
  /// it says once, on standard error, that it waits for another run.
  std::chrono::milliseconds next(std::chrono::milliseconds most);
  /// The seconds this run waits at most.
  int seconds() const { return seconds_; }

 private:
  using Clock = std::chrono::steady_clock;
  int seconds_;
  Clock::time_point start_ = Clock::now();
  bool said_ = false;
};

}  // namespace quornel
