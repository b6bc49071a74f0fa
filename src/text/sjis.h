// Byte substrings and Shift-JIS character measures.
//
// Every routine works on an explicit byte range (std::string_view) and never
// reads past it; the end of the view plays the part of the terminating NUL,
// and a NUL byte inside the view is an ordinary one-byte character.
// Classification runs from the start with one bit of state, because a trail
// byte's range overlaps lead bytes and ASCII letters.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// `c` in lower case where it is an ASCII capital; every other byte, those
/// of Shift-JIS characters included, has no case and stays.
constexpr char asciilower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

/// The walks that the measures of texts are made of, as the host defines
/// them (a plain version of each is kept in the tests, which hold these
/// to it): jstrlen(s), the number of characters of `s`, where the walk ends
/// at an invalid pair (a lead byte followed by a non-trail byte), which is
/// not counted, nor is anything after it, and a lead byte cut off by the
/// end is not counted either; and jstradv(s, n), the byte offset after `n`
/// characters (a negative `n`: no limit), where a walk that reaches a lead
/// byte cut off by the end stops on that byte, and one that meets an
/// invalid pair stops just after the byte that broke it.
///
/// jlasttail(s, back) is the byte length of `s` from jstradv(s,
/// jstrlen(s) - back) to its end, for `back` from 0 to 2, in one walk: the
/// bytes of the last `back` characters counted and whatever follows them.
long long jlasttail(std::string_view s, int back);

/// jlasttail() of the first line of `s`, its line end "\n" included, where
/// that is cheap: a line of up to 63 bytes that the sixteen-byte windows
/// lying whole in `s` reach. Gives the line's length and the tail, or a
/// length of 0 (and no tail) for any other line, or where SSE2 is not
/// there.
struct LineTail {
  std::size_t length;
  long long tail;
};
LineTail jlinetail(std::string_view s, int back);

/// The walk of jlasttail() over a text that comes in pieces, in memory that
/// does not grow with it: feed() the pieces in order, then lasttail() gives
/// what jlasttail() gives for all of them joined. jlasttail() is this walk
/// over one piece.
class JTailWalk {
 public:
  void feed(std::string_view piece);
  /// jlasttail(text, back) for `back` from 0 to 2, in bytes.
  long long lasttail(int back) const;
  /// Bytes fed so far.
  std::uint64_t bytes() const { return bytes_; }

 private:
  void walk(std::string_view piece);
  std::size_t windows(std::string_view piece);
  void step(unsigned char c);

  std::uint64_t bytes_ = 0;
  long long count_ = 0;        // characters counted
  std::uint64_t ends_[3] = {};  // byte offsets just after the last three, the latest first
  std::uint64_t stop_ = 0;     // byte offset just after the byte that broke a pair
  bool stopped_ = false;       // a broken pair ended the walk
  bool inpair_ = false;        // the last byte fed opened a pair
};

}  // namespace quornel
