// The DOS text-mode layer, the same on every platform.
//
// Files are opened in binary; this layer does what a DOS C runtime's text
// mode did. On reading, every CR byte is dropped wherever it stands and a
// Ctrl-Z byte (0x1A) ends the input. On writing, every "\n" becomes CR LF.
// Both sides buffer in large blocks and remember the first I/O error; they
// never print and never exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/scan.h"

namespace quornel {

/// The allocator of the I/O buffers: new bytes are left as they are, not
/// zeroed. Every byte of a buffer is written before it is read, and a
/// buffer that is zeroed is touched from end to end at once: a small
/// drawing would take a page fault for each of its pages that it never
/// uses, which is a good part of a small run's time.
template <class T>
struct UnzeroedAllocator : std::allocator<T> {
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialised: no zero
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// A byte buffer whose new bytes are not zeroed.
using ByteBuffer = std::vector<char, UnzeroedAllocator<char>>;

/// Raw bytes in: a file, or memory in tests and the fuzzer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `n` bytes into `buf`. Returns the count, 0 at the end of
  /// the input, or -1 on a read error.
  virtual long long read(char* buf, std::size_t n) = 0;
  /// Starts again from the first byte, for a second look at bytes read
  /// long before. Returns false for a source that cannot.
  virtual bool rewind() { return false; }
  /// True when every byte it gives is in text form already (no CR, no
  /// Ctrl-Z): a reader then passes them on as they are, without looking
  /// for either again.
  virtual bool textform() const { return false; }
};

/// Turns `n` raw bytes at `p` into text form in place, as DOS text mode
/// reads them: every CR is dropped, and a Ctrl-Z ends the input (it and
/// the bytes after it are gone, and `ended` is set, and `ctrlz`, when
/// given, gets its index among the `n` raw bytes). Gives the new length.
/// `way` says how the CRs are squeezed out, the same bytes every way:
/// the widest vectors the processor has, unless a test asks for one.
enum class Squeezer { widest, avx2, sse2, runs };
std::size_t totext(char* p, std::size_t n, bool& ended, std::size_t* ctrlz = nullptr,
                   Squeezer way = Squeezer::widest);

/// Whether this build and processor can squeeze with `way`.
bool cansqueeze(Squeezer way);

/// Raw bytes out.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all `n` bytes. Returns false on a write error.
  virtual bool write(const char* buf, std::size_t n) = 0;
};

/// A ByteSource over a block of memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : all_(data), data_(data) {}
  long long read(char* buf, std::size_t n) override;
  bool rewind() override {
    data_ = all_;
    return true;
  }

 private:
  std::string_view all_, data_;
};

/// A ByteSink that appends to a string.
class StringSink : public ByteSink {
 public:
  bool write(const char* buf, std::size_t n) override {
    out.append(buf, n);
    return true;
  }
  std::string out;
};

constexpr int kEnd = -1;  ///< what peek() and get() give past the input

/// Reads text-mode bytes: CRs dropped, input ended by Ctrl-Z or the source.
/// Its memory is the buffer it is given, which only readahead() grows, to
/// what it asks: lines and tokens of any length go by a span at a time.
class TextReader {
 public:
  explicit TextReader(ByteSource& src, std::size_t bufsize = kDefaultBuffer);
  /// Reads `text`, bytes already in text form (no CR, no Ctrl-Z), where
  /// they stand: nothing is copied, and `text` must outlive the reader.
  explicit TextReader(std::string_view text);

  /// The buffer size of both sides unless given: large enough that the
  /// system calls cost little next to the copying, small enough for cache.
  static constexpr std::size_t kDefaultBuffer = 1 << 16;

  /// The byte `k` places ahead (0 to 255), or kEnd. `k` is at most a few
  /// bytes, which any buffer holds (16 or more).
  int peek(std::size_t k = 0) {
    if (pos_ + k < end_) return static_cast<unsigned char>(data_[pos_ + k]);
    return fill(k + 1) ? static_cast<unsigned char>(data_[pos_ + k]) : kEnd;
  }
  /// The next byte, consumed, or kEnd.
  int get() {
    int c = peek();
    if (c != kEnd) ++pos_;
    return c;
  }
  /// Consumes `k` bytes that peek() has shown.
  void skip(std::size_t k = 1) { pos_ += k; }

  /// Hands the bytes up to and including the next "\n" to `take`, one
  /// buffered span at a time, however long the line. Returns false when
  /// the input ended before a "\n".
  template <class Take>
  bool eachlinespan(Take take);
  /// Copies the bytes up to and including the next "\n" to `out`. Returns
  /// false when the input ended before a "\n".
  bool copyline(class TextWriter& out);

  /// The bytes buffered after the current position (at least one unless at
  /// the end), for callers that scan whole spans.
  std::string_view span() {
    if (pos_ == end_) fill(1);
    return {data_ + pos_, end_ - pos_};
  }
  /// Buffers up to `n` bytes after the current position, fewer only where
  /// the input ends first, and gives them all. The buffer grows to `n`
  /// only for an input that fills it as it is. (The parallel record pass
  /// rewrites a block of the input where it stands in this buffer.)
  std::string_view readahead(std::size_t n);
  /// True when everything the input still holds is buffered: span() shows
  /// all of it (readahead() may have given only part). Tells the parallel
  /// record pass whether a block ends the input.
  bool drained() const { return done_; }

  /// Bytes consumed since the start of the input.
  std::uint64_t offset() const { return base_ + pos_; }

  /// From now on counts the line ends consumed, for line(); off by default,
  /// as the rewrite has no use for it.
  void countlines() { counting_ = true; }
  /// The line of the current position, from 1: one more than the "\n"
  /// bytes consumed since countlines() was called at the input's start.
  std::uint64_t line();

  /// True once a read of the source has failed; the input then ends.
  bool failed() const { return failed_; }

  /// Starts the input again from its first byte (offset() 0). When the
  /// source cannot start again, the input ends as after a failed read.
  bool rewind();

 private:
  static std::size_t findlineend(std::string_view s);  // offset of the "\n", or size
  bool fill(std::size_t need);
  void keep(std::size_t need, std::size_t grow);

  ByteSource* src_ = nullptr;  // none when reading text in place
  ByteBuffer buf_;
  const char* data_ = nullptr;  // the bytes read: buf_'s, or the text's
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;      // input offset of data_[0]
  bool done_ = false;    // the source is spent, failed, or gave a Ctrl-Z
  bool failed_ = false;
  bool textform_ = false;      // the source gives text form: nothing to filter
  bool counting_ = false;      // line ends are counted
  std::uint64_t lines_ = 0;    // "\n" bytes consumed before data_[counted_]
  std::size_t counted_ = 0;
};

template <class Take>
bool TextReader::eachlinespan(Take take) {
  for (;;) {
    std::string_view s = span();
    if (s.empty()) return false;
    const std::size_t nl = findlineend(s);
    const std::size_t n = nl == s.size() ? s.size() : nl + 1;
    take(s.substr(0, n));
    skip(n);
    if (nl != s.size()) return true;
  }
}

/// Skips white space (scan::isspace), line ends included.
void skipspace(TextReader& in);
/// skipspace() inline where the white space ends within the next sixteen
/// buffered bytes, as it does between most records.
inline void skipshortspace(TextReader& in) {
#if defined(__SSE2__)
  std::string_view s = in.span();
  if (s.size() >= 16) {
    if (const unsigned other = ~scan::spacemask(s.data()) & 0xFFFF) {
      in.skip(static_cast<std::size_t>(__builtin_ctz(other)));
      return;
    }
  }
#endif
  skipspace(in);
}

/// Writes text-mode bytes: "\n" goes out as CR LF.
class TextWriter {
 public:
  explicit TextWriter(ByteSink& sink, std::size_t bufsize = TextReader::kDefaultBuffer);
  ~TextWriter() = default;

  /// Writes `s`, turning each "\n" into CR LF.
  void write(std::string_view s);
  /// Writes `s`, which holds no "\n", as it stands: for tokens and numbers,
  /// which never hold one, without the search for line ends.
  void writeplain(std::string_view s) {
    if (s.size() <= buf_.size() - len_) {
      std::memcpy(buf_.data() + len_, s.data(), s.size());
      len_ += s.size();
    } else {
      raw(s.data(), s.size());
    }
  }
  /// Writes one byte; "\n" becomes CR LF.
  void put(char c) {
    if (buf_.size() - len_ < 2) return write({&c, 1});
    if (c == '\n') buf_[len_++] = '\r';
    buf_[len_++] = c;
  }
  /// writeplain() for spans that may be large, such as the output of a
  /// stretch of the parallel pass: one of kStraightBytes or more goes to
  /// the sink as it stands, after what is buffered, rather than through the
  /// buffer, which would copy it once more.
  void writespan(std::string_view s) {
    if (s.size() < kStraightBytes) return writeplain(s);
    straight(s.data(), s.size());
  }
  static constexpr std::size_t kStraightBytes = 8u << 10;
  /// Room for `n` bytes that the caller puts straight into the buffer, in
  /// their final form (a line end as CR LF), then hands over with
  /// advance(). Gives nullptr when `n` exceeds the whole buffer.
  char* room(std::size_t n) {
    if (n > buf_.size() - len_) {
      flush();
      if (n > buf_.size()) return nullptr;
    }
    return buf_.data() + len_;
  }
  /// Takes `n` bytes put where room() said.
  void advance(std::size_t n) { len_ += n; }
  /// The bytes that room() gives now without a flush.
  std::size_t spare() const { return buf_.size() - len_; }
  /// Hands everything buffered to the sink. Returns false if any write,
  /// this one or an earlier one, has failed.
  bool flush();
  /// True once a write to the sink has failed; later output is dropped.
  bool failed() const { return failed_; }
  /// Bytes written so far, in their final form, buffered ones included.
  std::uint64_t written() const { return handed_ + len_; }

 private:
  void raw(const char* p, std::size_t n);
  void straight(const char* p, std::size_t n);

  ByteSink& sink_;
  ByteBuffer buf_;
  std::size_t len_ = 0;
  std::uint64_t handed_ = 0;  // bytes given to the sink
  bool failed_ = false;
};

}  // namespace quornel
