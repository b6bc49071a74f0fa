// An open file or directory of the run, as POSIX gives it: a file
// descriptor. drawing.h, files.h and interrupt.h name it as Handle; the
// platform's drawing.cc and files.cc (drawing/posix/, files/posix/) alone
// look inside.
#pragma once

namespace quornel {

class Handle {
 public:
  using Native = int;  // a file descriptor
  static const Handle none;

  /// None: the -1 that open() gives for no file.
  constexpr Handle() = default;
  constexpr explicit Handle(Native fd) : fd_(fd) {}

  /// True when it stands for an open descriptor.
  constexpr bool valid() const { return fd_ >= 0; }
  constexpr Native native() const { return fd_; }

 private:
  Native fd_ = -1;
};

inline constexpr Handle Handle::none{};

}  // namespace quornel
