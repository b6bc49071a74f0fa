// Test helpers for readers and sources: a source that gives its bytes in
// pieces of odd sizes, CR LF lines to give, and everything a text reader
// still has to give.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "bytes/textio.h"

namespace quornel::testing {

/// Numbered CR LF lines, at least `n` bytes of them.
inline std::string lines(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

/// Gives `data` in pieces of odd sizes, never more than asked, then 0 on
/// every call (the end) or, with `fails`, -1 on every call (a read error
/// after all of `data`). It starts again from its first byte on rewind().
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string data, bool fails) : data_(std::move(data)), fails_(fails) {}
  long long read(char* buf, std::size_t n) override {
    // Now and then a reading thread lets the consumer run, so that both
    // a ring and the consumer's own reads get their turns.
    if (++calls_ % 3 == 0) std::this_thread::yield();
    if (pos_ == data_.size()) {
      ++pastend;
      return fails_ ? -1 : 0;
    }
    static constexpr std::size_t kPieces[] = {1, 7, 3, 250, 13, 64, 2};
    std::size_t k = std::min({n, kPieces[piece_++ % std::size(kPieces)], data_.size() - pos_});
    data_.copy(buf, k, pos_);
    pos_ += k;
    return static_cast<long long>(k);
  }
  bool rewind() override {
    pos_ = 0;
    pastend = 0;
    return true;
  }
  /// Bytes given so far.
  std::size_t given() const { return pos_; }
  int pastend = 0;  ///< calls after the last byte

 private:
  std::string data_;
  bool fails_;
  std::size_t pos_ = 0, piece_ = 0, calls_ = 0;
};

/// The bytes left in `in`, read one at a time through get().
inline std::string drain(TextReader& in) {
  std::string got;
  for (int c; (c = in.get()) != kEnd;) got += static_cast<char>(c);
  return got;
}

/// What a text reader over `src` gives to its end, and whether it met an
/// error: the reference that a layer between the reader and a source
/// (text mode, a read-ahead) must give again.
struct ReadThrough {
  std::string bytes;
  bool failed = false;
};

/// `src` read to its end through a TextReader of 8 bytes, small enough
/// that its refills fall inside lines and between a CR and its LF.
inline ReadThrough readthrough(ByteSource& src) {
  TextReader in(src, 8);
  ReadThrough r;
  r.bytes = drain(in);
  r.failed = in.failed();
  return r;
}

}  // namespace quornel::testing
