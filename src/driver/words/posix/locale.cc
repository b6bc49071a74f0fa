// The locale's encoding, and the conversions between it and Shift-JIS,
// through the C library's iconv. The locale is read from the environment
// only for the moment of the question and set back to "C" at once, so
// nothing else in the run depends on it.
//
// A locale that is named but not installed (LANG=en_US.UTF-8 where it
// was never generated) cannot be loaded, and the C library then gives the
// C locale, whose encoding is ASCII. Its name still says how the terminal
// types: one that names UTF-8 is taken as UTF-8; of any other the bytes
// are taken as they stand, and the run says so.
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <strings.h>

#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "text/jisforms.h"
#include "text/sjis.h"

namespace quornel {

namespace {

bool isutf8codeset(const std::string& name) {
  return ::strcasecmp(name.c_str(), "UTF-8") == 0 || ::strcasecmp(name.c_str(), "UTF8") == 0;
}

bool oneof(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (::strcasecmp(name.c_str(), n) == 0) return true;
  }
  return false;
}

// The encodings whose bytes a drawing takes as they are: Shift-JIS in its
// names, and ASCII (the C locale's), in which a byte from 0x80 up means
// nothing of its own.
bool issjiscodeset(const std::string& name) {
  return oneof(name, {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI",
                      "CSSHIFTJIS", "SHIFT_JISX0213"});
}
bool isasciicodeset(const std::string& name) {
  return oneof(name, {"ANSI_X3.4-1968", "ASCII", "US-ASCII"});
}

// The locale's encoding, and whether the locale could be loaded.
struct Codeset {
  std::string name = "ANSI_X3.4-1968";  // as nl_langinfo names it ("UTF-8", ...)
  bool loaded = true;
  std::string locale;  // the locale's name, when it could not be loaded
};

// The character encoding of LC_ALL, LC_CTYPE or LANG, whichever is set
// first. One that cannot be loaded is UTF-8 if its name says so
// ("en_US.UTF-8", "ja_JP.utf8@bogus": what stands between the dot and any
// "@"), else the C locale's. The character type is set back as it was:
// "C", or the environment's, which chooselanguage() set for the words in
// the user's language.
Codeset codeset() {
  Codeset c;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string was = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    c.name = nl_langinfo(CODESET);
  } else {
    c.loaded = false;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && *v != 0) {
        c.locale = v;
        break;
      }
    }
    const std::size_t dot = c.locale.find('.');
    if (dot != std::string::npos) {
      const std::string named = c.locale.substr(dot + 1, c.locale.find('@', dot) - dot - 1);
      if (isutf8codeset(named)) c.name = "UTF-8";
    }
  }
  std::setlocale(LC_CTYPE, was.c_str());
  return c;
}

// One iconv conversion, closed with the object.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted, or "" when any of it has no form.
  std::string convert(std::string_view in) {
    char buf[16];
    std::string out;
    char* from = const_cast<char*>(in.data());
    std::size_t left = in.size();
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    while (left > 0) {
      char* to = buf;
      std::size_t room = sizeof buf;
      std::size_t r = ::iconv(cd_, &from, &left, &to, &room);
      out.append(buf, static_cast<std::size_t>(to - buf));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return "";
      if (r != static_cast<std::size_t>(-1) && r > 0) return "";  // an approximation is no form
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// The UTF-8 bytes of the code point `c`.
std::string utf8of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

std::string forpeople(std::string_view text) { return std::string(text); }

bool localeconverts() {
  const Codeset c = codeset();
  return c.loaded && !issjiscodeset(c.name) && !isasciicodeset(c.name);
}

// Every character through the one table of the forms that the Shift-JIS
// tables disagree on (text/jisforms.h), then through code page 932.
bool sjisofutf8(std::string_view utf8, SjisText& out) {
  Converter cp932("CP932", "UTF-8");
  if (!cp932.ok()) return false;
  out = utf8tosjis(utf8, [&](char32_t c, std::string_view bytes) {
    const std::string_view fixed = jisform(c);
    return fixed.empty() ? cp932.convert(bytes) : std::string(fixed);
  });
  return true;
}

// The text is read in the locale's own encoding: UTF-8, EUC-JP or any
// other that iconv knows is converted to Shift-JIS. What has no other
// reading is taken as it stands: a Shift-JIS locale's text, which is the
// drawing's already, and the C locale's, whose encoding is ASCII. A text
// typed in UTF-8 under such a locale (C, POSIX, often the locale of a
// script or a service) cannot be told from Shift-JIS by its bytes alone:
// it is taken as given, which in the drawing is a string of wrong
// characters, and said.
std::string sjisfromlocale(std::string text) {
  if (plainascii(text)) return text;  // the same in every encoding
  const Codeset locale = codeset();
  const bool utf8 = isutf8codeset(locale.name);
  if (!locale.loaded && !utf8) {
    writereason(trf("/s: the locale {1} cannot be loaded here; the text is taken as it stands",
                    {shownargument(locale.locale)}));
    return text;
  }
  if (!utf8 && issjiscodeset(locale.name)) return text;
  if (!utf8 && isasciicodeset(locale.name)) {
    if (isutf8(text)) {
      writereason(tr("/s: the text is UTF-8, but the locale is not: its bytes go into the drawing "
                     "as Shift-JIS as they are (for UTF-8, run quornel under LANG=C.UTF-8)"));
    }
    return text;
  }
  std::string typed = text;  // in UTF-8 from here on
  if (!utf8) {
    Converter in("UTF-8", locale.name.c_str());
    typed = in.ok() ? in.convert(text) : std::string();
    if (!in.ok()) {
      writereason(trf("/s: this system cannot convert {1} to Shift-JIS; the text is taken as given",
                      {locale.name}));
      return text;
    }
    if (typed.empty()) {
      writereason(trf("/s: the text is no {1}, the locale's encoding: its bytes are taken as they "
                      "stand",
                      {locale.name}));
      return text;
    }
  } else if (!isutf8(typed)) {
    return text;  // Shift-JIS bytes, say, from a file: as given
  }
  SjisText sjis;
  if (!sjisofutf8(typed, sjis)) {
    writereason(
        tr("/s: this system cannot convert UTF-8 to Shift-JIS; the text is taken as given"));
    return text;
  }
  warnunspelt(sjis.missing);
  return sjis.text;
}

// Each character on its own, so that one without a form costs only
// itself. A character of the table (text/jisforms.h) is tried in each of
// its readings, as the locale's encoding may have only one of them (EUC-JP
// has WAVE DASH, not FULLWIDTH TILDE).
std::string sjisforterminal(std::string_view sjis, char substitute) {
  const std::string name = codeset().name;
  Converter to(name.c_str(), "CP932");
  if (!to.ok()) return std::string(sjis);
  std::optional<Converter> fromutf8;
  std::string out;
  for (std::size_t at = 0; at < sjis.size();) {
    std::size_t n = isleadbyte(static_cast<unsigned char>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    const std::string_view one = sjis.substr(at, n);
    at += n;
    std::string spelt;
    if (const JisReadings r = jisreadings(one); r.first != 0) {
      if (!fromutf8) fromutf8.emplace(name.c_str(), "UTF-8");
      for (char32_t c : {r.first, r.second}) {
        if (c != 0 && spelt.empty() && fromutf8->ok()) spelt = fromutf8->convert(utf8of(c));
      }
    }
    if (spelt.empty()) spelt = to.convert(one);
    out += spelt.empty() ? std::string(1, substitute) : spelt;
  }
  return out;
}

}  // namespace quornel
