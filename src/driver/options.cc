#include "driver/options.h"

#include <cmath>

#include "driver/console.h"
#include "exchange/numbers.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// Compares the two-byte option name in ASCII case only: bytes from 0x80 up
// are Shift-JIS and have no case.
bool isoption(std::string_view a, char name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == 2 && a[0] == '/' && lower(a[1]) == name;
}

}  // namespace

std::int16_t alignmentmode(std::string_view number) {
  std::optional<double> v = parsedouble(number);
  if (!v) return 0;
  double t = std::trunc(*v);
  if (!(t >= -0x1p63 && t < 0x1p63)) return 0;
  auto low = static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
  return static_cast<std::int16_t>(low);
}

Options parseoptions(int argc, const char* const* argv) {
  Options o;
  for (int i = argc - 1; i >= 1; --i) {
    std::string_view arg = argv[i];
    if (arg == "/?" || arg == "-h" || arg == "--help") o.help = true, o.version = false;
    if (arg == "--version") o.version = true, o.help = false;
    std::string_view a = mid(arg, 1, 2);
    if (isoption(a, 's')) o.ss = arg.substr(2);
    if (isoption(a, 'h')) o.hii = alignmentmode(mid(arg, 3, 10));
  }
  return o;
}

std::size_t keptlength(std::string_view text) {
  if (text.size() <= kMaxText) return text.size();
  // A lead byte takes the byte after it, whatever that byte is.
  std::size_t at = 0;
  while (at < kMaxText) at += isleadbyte(static_cast<unsigned char>(text[at])) ? 2 : 1;
  return at > kMaxText ? kMaxText - 1 : kMaxText;
}

std::string fitreplacement(std::string text) {
  std::size_t keep = keptlength(text);
  if (keep < text.size()) {
    writereason("/s: the text is " + std::to_string(text.size()) + " bytes long; cut to " +
                std::to_string(keep) + " bytes");
    text.resize(keep);
  }
  return text;
}

}  // namespace quornel
