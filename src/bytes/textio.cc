#include "bytes/textio.h"

#include <algorithm>
#include <cstring>

#include "bytes/cpu.h"
#include "bytes/scan.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quornel {

namespace {

constexpr char kCtrlZ = 0x1A;

// The CR squeezers below each take [from, last), of which the CR just
// before `from` has gone and the kept bytes go on at `to` (to < from), and
// give the new end. CRs stand about once a line, so the bytes between them
// move as whole runs.

// With memchr and memmove: any processor.
char* dropcrbyruns(char* to, char* from, char* last) {
  while (from < last) {
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(last - from)));
    char* stop = cr ? cr : last;
    std::memmove(to, from, static_cast<std::size_t>(stop - from));
    to += stop - from;
    from = stop + 1;
  }
  return to;
}

#if defined(__SSE2__)
// Sixteen bytes at a time.
char* dropcr16(char* to, char* from, char* last) {
  const __m128i cr16 = _mm_set1_epi8('\r');
  // A block of sixteen moves up to its first CR, and the next block starts
  // after it. The whole sixteen may be stored only where they reach no
  // byte still to be read: once sixteen CRs have gone.
  auto uptocr = [&](const __m128i x, unsigned cr) {
    const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
    if (from - to >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
    } else {
      std::memmove(to, from, k);
    }
    to += k;
    from += k + 1;
  };
  // One block of sixteen: whole when it holds no CR (the store then
  // reaches no byte past these sixteen), else up to its first CR.
  auto block = [&] {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr16)))) {
      uptocr(x, cr);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
      to += 16;
      from += 16;
    }
  };
  while (last - from >= 16 && from - to < 16) block();
  // From then on, lines being longer than sixteen bytes, a block holds one
  // CR or none. With one, at k, the bytes before it and the sixteen after
  // it go out in two stores (the second reaches at most the block's end,
  // as k CRs or more lie behind), and the next block's store writes over
  // what the second put past the block.
  if (last - from >= 32) {
    for (const char* const stop = last - 32; from <= stop;) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr16)));
      if (cr == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
        to += 16;
        from += 16;
      } else if ((cr & (cr - 1)) == 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), after);
        to += 15;
        from += 16;
      } else {
        uptocr(x, cr);
      }
    }
  }
  while (last - from >= 16) block();
  for (; from < last; ++from) {
    *to = *from;
    to += *from != '\r';
  }
  return to;
}

// Thirty-two bytes at a time, as dropcr16() goes sixteen: half the
// instructions a byte on the reading thread. Only called where the
// processor has AVX2.
[[QUORNEL_AVX2_STEP]] inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[QUORNEL_AVX2_STEP]] inline void store32(char* p, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}
[[QUORNEL_AVX2_STEP]] inline unsigned crsof(__m256i x) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r'))));
}
// Up to the first CR of block `x` at `from`; the whole block is stored
// only once thirty-two CRs have gone, so that it reaches no byte still to
// be read.
[[QUORNEL_AVX2_STEP]] inline void uptocr32(char*& to, char*& from, __m256i x, unsigned cr) {
  const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
  if (from - to >= 32) {
    store32(to, x);
  } else {
    std::memmove(to, from, k);
  }
  to += k;
  from += k + 1;
}
// One block of thirty-two: whole when it holds no CR, else up to its
// first CR.
[[QUORNEL_AVX2_STEP]] inline void block32(char*& to, char*& from) {
  const __m256i x = load32(from);
  if (const unsigned cr = crsof(x)) {
    uptocr32(to, from, x, cr);
  } else {
    store32(to, x);
    to += 32;
    from += 32;
  }
}

[[gnu::target("avx2")]] char* dropcr32(char* to, char* from, char* last) {
  while (last - from >= 32 && from - to < 32) block32(to, from);
  // A block with one CR, at k, goes out in two stores: the bytes before
  // it, and the thirty-two after it, which reach no byte still to be read
  // (thirty-two CRs or more, more than k, lie behind) and which the next
  // block's store writes over. The second load reads up to 64 bytes on.
  if (last - from >= 64) {
    for (const char* const stop = last - 64; from <= stop;) {
      const __m256i x = load32(from);
      const unsigned cr = crsof(x);
      if (cr == 0) {
        store32(to, x);
        to += 32;
        from += 32;
      } else if ((cr & (cr - 1)) == 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(cr));
        const __m256i after = load32(from + k + 1);
        store32(to, x);
        store32(to + k, after);
        to += 31;
        from += 32;
      } else {
        uptocr32(to, from, x, cr);
      }
    }
  }
  while (last - from >= 32) block32(to, from);
  return dropcr16(to, from, last);  // the last few bytes
}
#endif

// The widest squeezer there is for [p, last), from its first CR on.
char* dropcr(char* p, char* last, Squeezer way) {
  char* to = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(last - p)));
  if (!to) return last;
  char* from = to + 1;
#if defined(__SSE2__)
  if (way == Squeezer::widest) way = hasavx2() ? Squeezer::avx2 : Squeezer::sse2;
  if (way == Squeezer::avx2) return dropcr32(to, from, last);
  if (way == Squeezer::sse2) return dropcr16(to, from, last);
#endif
  return dropcrbyruns(to, from, last);
}

}  // namespace

bool cansqueeze(Squeezer way) {
#if defined(__SSE2__)
  if (way == Squeezer::avx2) return hasavx2();
  return true;
#else
  return way == Squeezer::widest || way == Squeezer::runs;
#endif
}

std::size_t totext(char* p, std::size_t n, bool& ended, std::size_t* ctrlz, Squeezer way) {
  char* last = p + n;
  if (char* z = static_cast<char*>(std::memchr(p, kCtrlZ, n))) {
    last = z;
    ended = true;
    if (ctrlz) *ctrlz = static_cast<std::size_t>(z - p);
  }
  return static_cast<std::size_t>(dropcr(p, last, way) - p);
}

long long MemorySource::read(char* buf, std::size_t n) {
  n = std::min(n, data_.size());
  std::memcpy(buf, data_.data(), n);
  data_.remove_prefix(n);
  return static_cast<long long>(n);
}

TextReader::TextReader(ByteSource& src, std::size_t bufsize)
    : src_(&src), buf_(std::max<std::size_t>(bufsize, 16)), data_(buf_.data()),
      textform_(src.textform()) {}

TextReader::TextReader(std::string_view text)
    : data_(text.data()), end_(text.size()), done_(true) {}

// Moves the bytes not yet consumed to the front of the buffer, and grows it
// to `grow` bytes when it is smaller than `need`.
void TextReader::keep(std::size_t need, std::size_t grow) {
  if (counting_) line();  // the consumed bytes are about to go
  counted_ = 0;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  base_ += pos_;
  end_ -= pos_;
  pos_ = 0;
  if (buf_.size() < need) buf_.resize(grow);
  data_ = buf_.data();
}

// Makes at least `need` bytes available after pos_, unless the input ends
// first. New bytes are filtered as they arrive: CRs are squeezed out in
// place and a Ctrl-Z cuts the block and ends the input for good.
bool TextReader::fill(std::size_t need) {
  if (end_ - pos_ >= need) return true;
  if (done_) return false;
  keep(need, need);  // grows only for readahead(), to what it asks
  while (end_ < need && !done_) {
    long long n = src_->read(buf_.data() + end_, buf_.size() - end_);
    if (n <= 0) {
      failed_ = n < 0;
      done_ = true;
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    end_ += textform_ ? got : totext(buf_.data() + end_, got, done_);
  }
  return end_ >= need;
}

bool TextReader::rewind() {
  if (!src_) {  // text in place: all of it is there
    pos_ = 0;
    lines_ = 0;
    counted_ = 0;
    return true;
  }
  if (!src_->rewind()) {
    failed_ = done_ = true;
    pos_ = end_;
    return false;
  }
  base_ = 0;
  pos_ = end_ = 0;
  done_ = false;
  lines_ = 0;
  counted_ = 0;
  return true;
}

std::uint64_t TextReader::line() {
  for (const char* p = data_ + counted_; p < data_ + pos_; ++lines_, ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(data_ + pos_ - p)));
    if (!p) break;
  }
  counted_ = pos_;
  return lines_ + 1;
}

std::string_view TextReader::readahead(std::size_t n) {
  // The buffer grows only for an input that fills it as it is: a small
  // drawing costs no large buffer.
  if (end_ - pos_ < n && !done_) fill(std::min(n, buf_.size()));
  if (end_ - pos_ < n && !done_ && buf_.size() < n) {
    keep(n, n);
    fill(n);
  }
  return {data_ + pos_, std::min(n, end_ - pos_)};
}

std::size_t TextReader::findlineend(std::string_view s) {
  return scan::find(s.data(), s.size(), '\n');
}

bool TextReader::copyline(TextWriter& out) {
  // The spans hold no "\n" but at their end, so only the last one needs
  // its line end turned into CR LF.
  return eachlinespan([&](std::string_view s) {
    if (!s.empty() && s.back() == '\n') {
      out.writeplain(s.substr(0, s.size() - 1));
      out.put('\n');
    } else {
      out.writeplain(s);
    }
  });
}

void skipspace(TextReader& in) {
  for (;;) {
    std::string_view s = in.span();
    if (s.empty()) return;
    std::size_t n = scan::spaces(s.data(), s.size());
    in.skip(n);
    if (n < s.size()) return;
  }
}

TextWriter::TextWriter(ByteSink& sink, std::size_t bufsize)
    : sink_(sink), buf_(std::max<std::size_t>(bufsize, 16)) {}

void TextWriter::raw(const char* p, std::size_t n) {
  if (failed_) return;
  if (len_ + n > buf_.size()) {
    if (!flush()) return;
    if (n > buf_.size()) {  // too big to buffer: straight through
      failed_ = !sink_.write(p, n);
      handed_ += n;
      return;
    }
  }
  std::memcpy(buf_.data() + len_, p, n);
  len_ += n;
}

void TextWriter::straight(const char* p, std::size_t n) {
  if (!flush()) return;
  failed_ = !sink_.write(p, n);
  handed_ += n;
}

void TextWriter::write(std::string_view s) {
  for (;;) {
    std::size_t nl = s.find('\n');
    if (nl == std::string_view::npos) return writeplain(s);
    writeplain(s.substr(0, nl));
    writeplain("\r\n");
    s.remove_prefix(nl + 1);
  }
}

bool TextWriter::flush() {
  if (!failed_ && len_ > 0) failed_ = !sink_.write(buf_.data(), len_);
  handed_ += len_;
  len_ = 0;
  return !failed_;
}

}  // namespace quornel
