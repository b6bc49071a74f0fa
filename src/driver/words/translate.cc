#include "driver/words/translate.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "text/sjis.h"

namespace quornel {

// Once: a static's first use is safe from several threads at once, and
// no later call sets the locale again beside threads the run has started.
void chooselanguage() {
  static const bool taken = (loadlanguage(), true);
  (void)taken;
}

Asked askedlanguage() {
  const char* v = std::getenv("QUORNEL_LANG");
  if (v == nullptr || *v == '\0') return Asked::kNothing;
  std::string want(v);
  for (char& c : want) c = asciilower(c);
  if (want == "c" || want == "posix") return Asked::kEnglish;
  const std::string language = want.substr(0, want.find_first_of("_-.@"));  // "ja_JP" is "ja"
  if (language == "en") return Asked::kEnglish;
  if (language == "ja") return Asked::kJapanese;
  return Asked::kUnknown;
}

namespace {
std::string unshown;  // the encoding that could not show the Japanese asked for
}  // namespace

void cannotshow(std::string_view encoding) {
  try {
    unshown = encoding;
  } catch (...) {
    // No memory for the name: nothing to say.
  }
}

// Japanese asked for is loaded here, to know whether it can be shown; a
// run that asks for nothing keeps taking the language at its first word.
void warnlanguage() {
  static std::atomic<bool> warned{false};
  const Asked asked = askedlanguage();
  if (asked == Asked::kJapanese) chooselanguage();
  const bool unknown = asked == Asked::kUnknown;
  if ((!unknown && (asked != Asked::kJapanese || unshown.empty())) || warned.exchange(true)) {
    return;
  }
  try {
    const char* v = std::getenv("QUORNEL_LANG");
    const std::string value = shownargument(v != nullptr ? v : "");
    writereason(unknown ? trf("QUORNEL_LANG={1} names no language of quornel (ja, en); it is "
                              "ignored",
                              {value})
                        : trf("QUORNEL_LANG={1}: the encoding {2} has no Japanese, so the words "
                              "stay English",
                              {value, unshown}));
  } catch (...) {
    // No memory for the warning: the run goes on without it.
  }
}

const char* errortext(int error) {
  chooselanguage();
  return std::strerror(error);
}

const char* tr(const char* english) {
  chooselanguage();
  const char* t = catalogued(english);
  return t != nullptr ? t : english;
}

std::string trf(const char* english, std::initializer_list<std::string_view> pieces) {
  return fillpieces(tr(english), pieces);
}

const char* trin(const char* context, const char* english) {
  try {
    std::string key = context;
    key += '\004';  // gettext's separator of context and text
    key += english;
    chooselanguage();
    const char* t = catalogued(key.c_str());
    return t != nullptr ? t : english;
  } catch (...) {
    return english;  // no memory for the key: English, which needs none
  }
}

std::string trfin(const char* context, const char* english,
                  std::initializer_list<std::string_view> pieces) {
  return fillpieces(trin(context, english), pieces);
}

std::string trfn(const char* singular, const char* plural, unsigned long n,
                 std::initializer_list<std::string_view> pieces) {
  chooselanguage();
  const char* t = catalogued(singular, plural, n);
  return fillpieces(t != nullptr ? t : n == 1 ? singular : plural, pieces);
}

std::string fillpieces(std::string_view text, std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t close = text.find('}', i);
    if (text[i] == '{' && close != std::string_view::npos && close > i + 1 && close - i <= 3) {
      std::size_t n = 0;
      bool digits = true;
      for (std::size_t j = i + 1; j < close; ++j) {
        digits = digits && text[j] >= '0' && text[j] <= '9';
        n = n * 10 + static_cast<std::size_t>(text[j] - '0');
      }
      if (digits && n >= 1 && n <= pieces.size()) {
        out += *(pieces.begin() + (n - 1));
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace quornel
