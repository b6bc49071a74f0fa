// Text mode as a source: DOS text mode applied where the bytes are read.
//
// A TextReader applies text mode to whatever it reads. Bytes already in
// text form (no CR, no Ctrl-Z) pass its filter unchanged at the cost of
// two byte searches, so this source lets the filtering run earlier, on
// the thread that reads the file ahead, without the reader knowing: the
// reader's output is the same with it or without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes/textio.h"

namespace quornel {

/// The bytes of `raw` in text form: CRs dropped, the end at a Ctrl-Z (the
/// source is read no further then), a read error as -1 where it stands.
class TextModeSource final : public ByteSource {
 public:
  explicit TextModeSource(ByteSource& raw) : raw_(raw) {}
  /// Up to `n` bytes in text form, at least one unless at the end; 0 at
  /// the end, -1 after a read error, again on every later call.
  long long read(char* buf, std::size_t n) override;
  /// Starts again from the first byte of `raw`, when it can.
  bool rewind() override;
  /// Its bytes are text form: that is what it is for.
  bool textform() const override { return true; }

  /// The raw bytes read so far up to the end of the text form (the end of
  /// `raw`, or a Ctrl-Z), the most that any reading since the first has
  /// reached.
  std::uint64_t rawend() const { return rawend_; }
  /// True when a Ctrl-Z ended the text form with bytes after it in `raw`
  /// (which text mode drops). A Ctrl-Z that is the last byte, as DOS
  /// editors wrote one, drops nothing and does not count. Its offset is
  /// then rawend().
  bool droppedafterctrlz() const { return dropped_; }

 private:
  void ctrlz(std::size_t at, std::size_t n);

  ByteSource& raw_;
  bool ended_ = false;
  long long endstatus_ = 0;
  std::uint64_t rawat_ = 0;   // raw bytes read since the last rewind
  std::uint64_t rawend_ = 0;
  bool dropped_ = false;
};

}  // namespace quornel
