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

/// True when `name` has the form of a private name.
bool isprivatename(const char* name);

/// N when the directory entry `entry` is the numbered backup "`name`.~N~"
/// (N from 1, at most 18 digits, no leading zero), else 0.
std::uint64_t numberedof(std::string_view entry, std::string_view name);

}  // namespace quornel
