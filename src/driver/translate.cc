#include "driver/translate.h"

#include <cstring>

namespace quornel {

// Once: a static's first use is safe from several threads at once, and
// no later call sets the locale again beside threads the run has started.
void chooselanguage() {
  static const bool taken = (loadlanguage(), true);
  (void)taken;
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
