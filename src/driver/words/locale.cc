#include "driver/words/locale.h"

#include <algorithm>
#include <cstdio>

#include "driver/words/console.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {

// Decodes the character at `s[at]`: its code point and its length, or a
// length of 0 when the bytes there are no well-formed UTF-8.
struct Decoded {
  char32_t c = 0;
  std::size_t n = 0;
};

Decoded decode(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  unsigned char c0 = b(0);
  std::size_t n = c0 < 0x80 ? 1 : c0 >= 0xC2 && c0 <= 0xDF ? 2 : c0 >= 0xE0 && c0 <= 0xEF ? 3
                : c0 >= 0xF0 && c0 <= 0xF4                  ? 4 : 0;
  if (n == 0 || at + n > s.size()) return {};
  char32_t c = n == 1 ? c0 : c0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    c = (c << 6) | (b(i) & 0x3F);
  }
  // The shortest form only (C0, C1, E0 80-9F and F0 80-8F are overlong),
  // no UTF-16 surrogates, and nothing above U+10FFFF.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
  return {c, n};
}

}  // namespace

bool plainascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isutf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    std::size_t n = decode(s, at).n;
    if (n == 0) return false;
    at += n;
  }
  return true;
}

SjisText utf8tosjis(std::string_view utf8, const SjisSpeller& spell) {
  SjisText out;
  for (std::size_t at = 0; at < utf8.size();) {
    Decoded d = decode(utf8, at);
    if (d.n == 0) d = {0xFFFD, 1};  // not for well-formed text; kept safe all the same
    const std::string_view bytes = utf8.substr(at, d.n);
    at += d.n;
    if (d.c < 0x80) {
      out.text += static_cast<char>(d.c);
      continue;
    }
    std::string spelt = spell(d.c, bytes);
    if (!spelt.empty()) {
      out.text += spelt;
      continue;
    }
    out.text += '?';
    if (std::find(out.missing.begin(), out.missing.end(), d.c) == out.missing.end()) {
      out.missing.push_back(d.c);
    }
  }
  return out;
}

void warnunspelt(const std::vector<char32_t>& missing) {
  for (char32_t c : missing) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    writereason(trf("/s: {1} has no Shift-JIS form; written as ?", {code}));
  }
}

std::string shownargument(std::string_view arg) { return showncontrols(forpeople(arg)); }

std::string showncontrols(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace quornel
