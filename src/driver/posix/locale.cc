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
#include <strings.h>

#include "driver/console.h"
#include "driver/locale.h"
#include "driver/options.h"
#include "driver/translate.h"
#include "text/sjis.h"

namespace quornel {

namespace {

bool isutf8codeset(const std::string& name) {
  return ::strcasecmp(name.c_str(), "UTF-8") == 0 || ::strcasecmp(name.c_str(), "UTF8") == 0;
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

}  // namespace

bool utf8locale() { return isutf8codeset(codeset().name); }

// A text typed in UTF-8 under a locale that is not (C, POSIX, often the
// locale of a script or a service) cannot be told from Shift-JIS by its
// bytes alone: it is taken as given, which in the drawing is a string of
// wrong characters, and said.
std::string sjisfromlocale(std::string text) {
  if (plainascii(text)) return text;  // the same in every encoding
  const Codeset locale = codeset();
  const bool utf8 = isutf8codeset(locale.name);
  if (!locale.loaded && !utf8) {
    writereason(trf("/s: the locale {1} cannot be loaded here; the text is taken as it stands",
                    {shownargument(locale.locale)}));
  }
  if (!isutf8(text)) return text;
  if (!utf8) {
    if (locale.loaded) {
      writereason(tr("/s: the text is UTF-8, but the locale is not: its bytes go into the drawing "
                     "as Shift-JIS as they are (for UTF-8, run quornel under LANG=C.UTF-8)"));
    }
    return text;
  }
  Converter cp932("CP932", "UTF-8");
  if (!cp932.ok()) {
    writereason(
        tr("/s: this system cannot convert UTF-8 to Shift-JIS; the text is taken as given"));
    return text;
  }
  SjisText sjis = utf8tosjis(text, [&](char32_t, std::string_view utf8) {
    return cp932.convert(utf8);
  });
  warnunspelt(sjis.missing);
  return sjis.text;
}

std::string sjisforterminal(std::string_view sjis, char substitute) {
  const std::string name = codeset().name;
  Converter to(name.c_str(), "CP932");
  if (!to.ok()) return std::string(sjis);
  std::string out;
  for (std::size_t at = 0; at < sjis.size();) {
    std::size_t n = isleadbyte(static_cast<unsigned char>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    std::string spelt = to.convert(sjis.substr(at, n));
    out += spelt.empty() ? std::string(1, substitute) : spelt;
    at += n;
  }
  return out;
}

}  // namespace quornel
