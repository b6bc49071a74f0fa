#include "driver/options.h"

#include <cmath>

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
    if (arg == "/?" || arg == "--help") o.help = true;
    std::string_view a = mid(arg, 1, 2);
    if (isoption(a, 's')) o.ss = mid(arg, 3, 256);
    if (isoption(a, 'h')) o.hii = alignmentmode(mid(arg, 3, 10));
  }
  return o;
}

}  // namespace quornel
