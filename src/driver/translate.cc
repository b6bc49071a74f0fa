#include "driver/translate.h"

namespace quornel {

const char* tr(const char* english) { return english; }

std::string trf(const char* english, std::initializer_list<std::string_view> pieces) {
  const std::string_view text = tr(english);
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
