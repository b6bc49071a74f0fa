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
// and must agree with the plain model of the format in exchange_model.cc:
// the header and every passed-through record come out byte for byte in
// order, every text record as one line with the replacement text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exchange/rewrite.h"
#include "exchange_model.h"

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
  std::string why = quornel::model::compare(c.input, c.ss, c.hii, first);
  if (!why.empty()) finding(c, "the rewrite disagrees with the model", why);
  return 0;
}
