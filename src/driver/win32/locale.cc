// Windows hands a program its command line in UTF-16 as well as in the
// ANSI code page; the ANSI form is Shift-JIS only on a Japanese system,
// and elsewhere has lost every Japanese character before the program sees
// it. So the arguments are read in UTF-16 (wmain) and converted here to
// Shift-JIS, code page 932, which Windows has on every system: the "/s"
// text goes into the drawing as that.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "driver/locale.h"

namespace quornel {

namespace {

constexpr UINT kShiftJis = 932;

struct Argument {
  std::string sjis;
  std::vector<char32_t> missing;  // written as "?", each once, in order
};

std::vector<Argument>& arguments() {
  static std::vector<Argument> all;
  return all;
}

// One argument, a character at a time: ASCII as it is, every other
// character in Shift-JIS where it has a form there (no "best fit"
// look-alike), else "?". A surrogate standing alone has no form either.
Argument convert(const wchar_t* w) {
  Argument out;
  for (std::size_t at = 0; w[at] != 0;) {
    const wchar_t u = w[at];
    if (u < 0x80) {
      out.sjis += static_cast<char>(u);
      ++at;
      continue;
    }
    int n = 1;
    char32_t c = u;
    if (u >= 0xD800 && u <= 0xDBFF && w[at + 1] >= 0xDC00 && w[at + 1] <= 0xDFFF) {
      n = 2;
      c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w[at + 1] - 0xDC00);
    }
    char buf[8];
    BOOL lost = FALSE;
    const bool lone = u >= 0xD800 && u <= 0xDFFF && n == 1;
    const int got = lone ? 0
                         : ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, w + at, n, buf,
                                                 sizeof buf, nullptr, &lost);
    at += static_cast<std::size_t>(n);
    if (got > 0 && !lost) {
      out.sjis.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    out.sjis += '?';
    bool seen = false;
    for (char32_t m : out.missing) seen = seen || m == c;
    if (!seen) out.missing.push_back(c);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& sjisarguments(int argc, const wchar_t* const* argv) {
  static std::vector<std::string> plain;
  arguments().clear();
  plain.clear();
  for (int i = 0; i < argc; ++i) {
    arguments().push_back(convert(argv[i]));
    plain.push_back(arguments().back().sjis);
  }
  return plain;
}

bool utf8locale() { return false; }

// `text` is the "/s" text, the tail of the leftmost argument that starts
// with "/s" or "/S": that argument is the first whose tail it is.
std::string sjisfromlocale(std::string text) {
  const std::vector<Argument>& all = arguments();
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::string& a = all[i].sjis;
    const bool s = a.size() >= 2 && a[0] == '/' && (a[1] == 's' || a[1] == 'S');
    if (s && a.compare(2, a.npos, text) == 0) {
      warnunspelt(all[i].missing);
      break;
    }
  }
  return text;
}

std::string sjisforterminal(std::string_view sjis, char) { return std::string(sjis); }

}  // namespace quornel
