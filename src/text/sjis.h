// Byte substrings and Shift-JIS character measures.
//
// Every routine works on an explicit byte range (std::string_view) and never
// reads past it; the end of the view plays the part of the terminating NUL,
// and a NUL byte inside the view is an ordinary one-byte character.
// Classification runs from the start with one bit of state, because a trail
// byte's range overlaps lead bytes and ASCII letters.
#pragma once

#include <cstddef>
#include <string_view>

namespace quornel {

/// Byte `a` (1-based) and the `b - 1` bytes after it, cut at the end of `ss`.
/// A start before 1 or past the end, or a count below 1, gives "".
std::string_view mid(std::string_view ss, long long a, long long b);

/// True for 0x81-0x9F and 0xE0-0xFC: the first byte of a two-byte character.
constexpr bool isleadbyte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/// True for 0x40-0x7E and 0x80-0xFC: a byte that may close a two-byte pair.
constexpr bool istrailbyte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

/// Number of characters of `s`. The walk ends at an invalid pair (a lead
/// byte followed by a non-trail byte), which is not counted, nor is anything
/// after it; a lead byte cut off by the end is not counted either.
long long jstrlen(std::string_view s);

/// Byte offset in `s` after `n` characters. A negative `n` means no limit.
/// A walk that reaches a lead byte cut off by the end stops on that byte;
/// one that meets an invalid pair stops just after the byte that broke it.
std::size_t jstradv(std::string_view s, long long n);

/// Byte length of `s` from the offset `jstradv(s, n)` to its end.
inline long long jtaillen(std::string_view s, long long n) {
  return static_cast<long long>(s.size() - jstradv(s, n));
}

/// jtaillen(s, jstrlen(s) - back) for `back` from 0 to 2, in one walk: the
/// bytes of the last `back` characters counted and whatever follows them.
long long jlasttail(std::string_view s, int back);

}  // namespace quornel
