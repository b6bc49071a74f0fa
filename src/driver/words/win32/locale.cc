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
#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "text/jisforms.h"
#include "text/sjis.h"
#include "words.h"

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

// One argument, a character at a time: ASCII as it is, a character of
// text/jisforms.h as that table has it (code page 932 has no form for
// WAVE DASH, the yen sign and the others of their kind), every other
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
    if (const std::string_view fixed = jisform(c); !fixed.empty()) {
      out.sjis += fixed;
      at += static_cast<std::size_t>(n);
      continue;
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

// The words for people are UTF-8 here (words.h): so are the drawing's
// texts in a dry run's report.
bool localeconverts() { return true; }

std::string forpeople(std::string_view sjis) { return utf8from(kShiftJis, sjis); }

bool sjisofutf8(std::string_view utf8, SjisText& out) {
  out = {};
  if (utf8.empty()) return true;
  const int n = static_cast<int>(utf8.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, w.data(), wide);
  Argument a = convert(w.c_str());
  out.text = std::move(a.sjis);
  out.missing = std::move(a.missing);
  return true;
}

// `text` is the "/s" text, the tail of the leftmost argument that starts
// with "/s" or "/S": that argument is the first whose tail it is.
//
// No keyboard types a control character into a Windows command line, and
// the host passes none: one there was made by a conversion that lost the
// text on its way in. Wine hands a program its Unix command line converted
// from the Unix locale's encoding, and under the C locale that is 7-bit
// ASCII, whose conversion drops each byte's high bit: 部屋 in UTF-8
// (E9 83 A8 E5 B1 8B) arrives as "i", U+0003, "(", "e", "1", U+000B. Such
// characters become blanks, and the run says what most likely happened.
// (A line feed, carriage return or Ctrl-Z is blankcontrols()' to say.)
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
  bool controls = false;
  for (char& c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 || b == 0x7F) && c != '\n' && c != '\r' && c != '\x1A') c = ' ', controls = true;
  }
  if (controls) {
    writereason(tr("/s: the text holds control characters, which no one types: its characters "
                   "were lost on the way in (under Wine, a locale such as LANG=C cannot carry "
                   "them); they are written as blanks"));
  }
  return text;
}

// Each character on its own, so that bytes that are no Shift-JIS cost only
// themselves.
std::string sjisforterminal(std::string_view sjis, char substitute) {
  std::string out;
  for (std::size_t at = 0; at < sjis.size();) {
    const std::size_t n =
        isleadbyte(static_cast<unsigned char>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    const std::string_view one = sjis.substr(at, n);
    at += n;
    if (static_cast<unsigned char>(one[0]) < 0x80) {
      out += one;
      continue;
    }
    const int wide = ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, one.data(),
                                           static_cast<int>(n), nullptr, 0);
    out += wide > 0 ? utf8from(kShiftJis, one) : std::string(1, substitute);
  }
  return out;
}

}  // namespace quornel
