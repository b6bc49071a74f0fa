#include "exchange/textio.h"

#include <algorithm>
#include <cstring>

namespace quornel {

namespace {
constexpr char kCtrlZ = 0x1A;
}

long long MemorySource::read(char* buf, std::size_t n) {
  n = std::min(n, data_.size());
  std::memcpy(buf, data_.data(), n);
  data_.remove_prefix(n);
  return static_cast<long long>(n);
}

TextReader::TextReader(ByteSource& src, std::size_t bufsize)
    : src_(src), buf_(std::max<std::size_t>(bufsize, 16)) {}

// Makes at least `need` bytes available after pos_, unless the input ends
// first. New bytes are filtered as they arrive: CRs are squeezed out in
// place and a Ctrl-Z cuts the block and ends the input for good.
bool TextReader::fill(std::size_t need) {
  if (end_ - pos_ >= need) return true;
  if (done_) return false;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (buf_.size() < need) buf_.resize(need * 2);
  while (end_ < need && !done_) {
    long long n = src_.read(buf_.data() + end_, buf_.size() - end_);
    if (n <= 0) {
      failed_ = n < 0;
      done_ = true;
      break;
    }
    char* p = buf_.data() + end_;
    char* last = p + n;
    if (char* z = static_cast<char*>(std::memchr(p, kCtrlZ, static_cast<std::size_t>(n)))) {
      last = z;
      done_ = true;
    }
    end_ = static_cast<std::size_t>(std::remove(p, last, '\r') - buf_.data());
  }
  return end_ >= need;
}

// Hands the bytes up to and including the next "\n" to `take`, one
// buffered span at a time. Returns false when the input ends first.
template <class Take>
bool TextReader::eachlinespan(Take take) {
  for (;;) {
    std::string_view s = span();
    if (s.empty()) return false;
    std::size_t nl = s.find('\n');
    std::size_t n = nl == std::string_view::npos ? s.size() : nl + 1;
    take(s.substr(0, n));
    skip(n);
    if (nl != std::string_view::npos) return true;
  }
}

bool TextReader::readline(std::string& line) {
  return eachlinespan([&](std::string_view s) { line.append(s); });
}

bool TextReader::copyline(TextWriter& out) {
  return eachlinespan([&](std::string_view s) { out.write(s); });
}

TextWriter::TextWriter(ByteSink& sink, std::size_t bufsize)
    : sink_(sink), buf_(std::max<std::size_t>(bufsize, 16)) {}

void TextWriter::raw(const char* p, std::size_t n) {
  if (failed_) return;
  if (len_ + n > buf_.size()) {
    if (!flush()) return;
    if (n > buf_.size()) {  // too big to buffer: straight through
      failed_ = !sink_.write(p, n);
      return;
    }
  }
  std::memcpy(buf_.data() + len_, p, n);
  len_ += n;
}

void TextWriter::write(std::string_view s) {
  for (;;) {
    std::size_t nl = s.find('\n');
    if (nl == std::string_view::npos) return raw(s.data(), s.size());
    raw(s.data(), nl);
    raw("\r\n", 2);
    s.remove_prefix(nl + 1);
  }
}

bool TextWriter::flush() {
  if (!failed_ && len_ > 0) failed_ = !sink_.write(buf_.data(), len_);
  len_ = 0;
  return !failed_;
}

}  // namespace quornel
