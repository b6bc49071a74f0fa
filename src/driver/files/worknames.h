// The names of work files, the same on every platform: ".quornel-" and
// twelve random hex digits. Hidden from a plain listing, and a name that
// nobody can plant in advance; a leftover of a killed run is known by it.
// For the file layer (files*.cc; files.h holds a name) alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quornel {

/// Room for a private name and its NUL.
inline constexpr std::size_t kPrivateName = 32;

/// A fresh seed for a run's private names, random in every bit.
std::uint64_t worknameseed();

/// A fresh private name in `out` (kPrivateName bytes).
void privatename(char* out);

/// Makes something under a fresh private name: `make(name)` is called
/// with a new one in `name` each time and gives 0 when it made it, else
/// the system's error. Only `exists` (the name stood already, which a
/// random name makes rare) is tried again, up to 100 names in all. Gives
/// 0, or the last error with `name` emptied.
template <typename Make>
long underprivatename(char* name, long exists, Make&& make) {
  for (int tries = 0;; ++tries) {
    privatename(name);
    const long error = make(name);
    if (error == 0) return 0;
    name[0] = '\0';
    if (error != exists || tries == 100) return error;
  }
}

/// True when `name` has the form of a private name.
bool isprivatename(const char* name);

/// N when the directory entry `entry` is the numbered backup "`name`.~N~"
/// (N from 1, at most 18 digits, no leading zero), else 0.
std::uint64_t numberedof(std::string_view entry, std::string_view name);

}  // namespace quornel
