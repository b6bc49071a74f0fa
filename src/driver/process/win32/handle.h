// An open file, or the directory's mutex, as Windows gives it: a HANDLE.
// drawing.h, files.h and interrupt.h name it as Handle; the platform's
// drawing.cc, files.cc (drawing/win32/, files/win32/) and interrupt.cc
// alone look inside. The shared headers stay free of
// <windows.h>: HANDLE is a pointer, which files.cc checks against the
// system's own declaration.
#pragma once

#include <cstdint>

namespace quornel {

class Handle {
 public:
  using Native = void*;  // HANDLE
  static const Handle none;

  /// None: INVALID_HANDLE_VALUE, the (HANDLE)-1 that CreateFile gives for
  /// no file. Kept as the pointer's bits, so that none is a constant: the
  /// interrupt handler's copy holds it before any code of the run has run.
  constexpr Handle() = default;
  explicit Handle(Native h) : bits_(reinterpret_cast<std::intptr_t>(h)) {}

  /// True when it stands for an open handle: neither INVALID_HANDLE_VALUE
  /// nor the null that CreateMutex gives for none.
  constexpr bool valid() const { return bits_ != -1 && bits_ != 0; }
  Native native() const { return reinterpret_cast<Native>(bits_); }

 private:
  std::intptr_t bits_ = -1;
};

inline constexpr Handle Handle::none{};

}  // namespace quornel
