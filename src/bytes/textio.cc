#include "bytes/textio.h"

#include <algorithm>
#include <cstring>

#include "bytes/cpu.h"
#include "bytes/scan.h"

namespace quornel {

// The CR squeezers (this one, those of cpu.h) each take [from, last), of
// which the CR just before `from` has gone and the kept bytes go on at `to`
// (to < from), and give the new end. CRs stand about once a line, so the
// bytes between them move as whole runs.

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

namespace {

constexpr char kCtrlZ = 0x1A;

// The widest squeezer there is for [p, last), from its first CR on.
char* dropcr(char* p, char* last, Squeezer way) {
  char* to = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(last - p)));
  if (!to) return last;
  char* from = to + 1;
  switch (way) {
    case Squeezer::widest: return cpupaths.dropcr(to, from, last);
#if defined(__SSE2__)
    case Squeezer::avx2: return dropcravx2(to, from, last);
    case Squeezer::sse2: return dropcrsse2(to, from, last);
#endif
    default: return dropcrbyruns(to, from, last);
  }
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
