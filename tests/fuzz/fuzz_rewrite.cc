// libFuzzer target over the in-memory rewrite of an exchange file.
//
// An input is: one byte, the alignment mode as a signed 8-bit value; then
// the replacement text up to a NUL byte, at most 256 bytes (a command-line
// argument holds no NUL, and the command keeps at most 256 bytes of it);
// then the exchange file. Without a NUL in reach, the replacement text is
// the next 256 bytes and the exchange file what follows them.
//
// On every input: the rewrite must not crash, leak or hit undefined
// behaviour (the sanitizers see to that), must give the same bytes twice,
// also when the second time the file arrives a few bytes per read through
// the smallest buffers (so that every token, number and line end of these
// small inputs meets a buffer boundary somewhere), must give the same bytes
// again when the record section is cut into small blocks and stretches
// that several threads rewrite (sizes taken from the input, so that every
// cut meets every kind of record somewhere), and again when the pipeline
// rewrites it in small chunks with small look-aheads, and must agree with the
// plain model of the format in exchange_model.cc: the header and every
// passed-through record come out byte for byte in order, every text record
// as one line with the replacement text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "exchange/header.h"
#include "exchange/measure.h"
#include "exchange/rwstate.h"
#include "exchange_model.h"
#include "parallel/rewrite.h"

namespace {

constexpr std::size_t kMaxText = 256;

struct Case {
  std::int16_t hii = 0;
  std::string_view ss, input;
};

Case split(const std::uint8_t* data, std::size_t size) {
  Case c;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  c.hii = static_cast<std::int8_t>(data[0]);
  all.remove_prefix(1);
  std::size_t nul = all.substr(0, kMaxText + 1).find('\0');
  if (nul != std::string_view::npos) {
    c.ss = all.substr(0, nul);
    c.input = all.substr(nul + 1);
  } else {
    c.ss = all.substr(0, kMaxText);
    c.input = all.substr(c.ss.size());
  }
  return c;
}

// Hands out the input 1 to 7 bytes per read, and again from the start
// when rewound (as the pass does for a long saved token).
class TrickleSource : public quornel::ByteSource {
 public:
  explicit TrickleSource(std::string_view data) : all_(data), data_(data) {}
  long long read(char* buf, std::size_t n) override {
    n = std::min({n, data_.size(), std::size_t{1} + step_++ % 7});
    std::memcpy(buf, data_.data(), n);
    data_.remove_prefix(n);
    return static_cast<long long>(n);
  }
  bool rewind() override {
    data_ = all_;
    return true;
  }

 private:
  std::string_view all_, data_;
  std::size_t step_ = 0;
};

// A split into small blocks and stretches that varies with the input.
quornel::Split smallsplit(const Case& c, int threads) {
  const std::size_t h = c.input.size() * 31 + c.ss.size() * 7 + static_cast<std::size_t>(c.hii);
  return {threads, 1 + static_cast<int>(h % 5), 16 + h % 113};
}

// Chunks, look-aheads and slots of the pipeline, small, that vary with the
// input.
quornel::Pipe smallpipe(const Case& c) {
  const std::size_t h = c.input.size() * 17 + c.ss.size() * 5 + static_cast<std::size_t>(c.hii);
  return {1, 1 + h % 97, 1 + h % 61, 1 + static_cast<int>(h % 3), h % 2 == 1};
}

// Both passes as the command runs them, with the smallest buffers.
std::string rewritetrickled(const Case& c) {
  constexpr std::size_t kSmallest = 1;  // the reader and writer round up to their minimum
  quornel::rwstate st;
  TrickleSource first(c.input);
  quornel::TextReader scan(first, kSmallest);
  quornel::scanheader(scan, st);
  TrickleSource second(c.input);
  quornel::TextReader in(second, kSmallest);
  quornel::StringSink sink;
  quornel::TextWriter out(sink, kSmallest);
  quornel::rewriterecords(in, out, {st, {c.ss, quornel::measurereplacement(c.ss)}, c.hii},
                          smallsplit(c, 2));
  out.flush();
  return sink.out;
}

[[noreturn]] void finding(const Case& c, const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_rewrite: %s (mode %d, %zu replacement bytes, %zu input bytes)\n%s\n",
               what, c.hii, c.ss.size(), c.input.size(), detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Case c = split(data, size);
  const std::string first = quornel::rewritebytes(c.input, c.ss, c.hii);
  const std::string second = quornel::rewritebytes(c.input, c.ss, c.hii);
  if (first != second) finding(c, "two rewrites of one input differ", "");
  if (first != rewritetrickled(c)) {
    finding(c, "the rewrite differs when the input comes a few bytes at a time", "");
  }
  if (first != quornel::rewritebytes(c.input, c.ss, c.hii, smallsplit(c, 1))) {
    finding(c, "the rewrite differs when cut into stretches", "");
  }
  if (first != quornel::rewritebytes(c.input, c.ss, c.hii, smallpipe(c))) {
    finding(c, "the rewrite differs when cut into chunks", "");
  }
  std::string why = quornel::model::compare(c.input, c.ss, c.hii, first);
  if (!why.empty()) finding(c, "the rewrite disagrees with the model", why);
  return 0;
}
