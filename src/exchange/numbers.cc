/*
 * Turns number text into floats, doubles and integers, and prints doubles in exponent form. Both
 * floating-point readers skip leading white space, let one scanner pick out the longest number
 * prefix, and hand the collected text to from_chars. They differ in where bytes come from and in
 * what they make of a value out of range.
 */
#include "exchange/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "exchange/format.h"

namespace quornel {

namespace {

constexpr bool isdigitbyte(int c) { return c >= '0' && c <= '9'; }

// Where the bytes of a number come from: the exchange stream or a string.
struct ViewCursor {
  std::string_view s;
  int peek(std::size_t k = 0) const {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : kEnd;
  }
  // The caller must have peeked that far: k may not exceed what is left.
  void skip(std::size_t k = 1) { s.remove_prefix(k); }
};

// Scans one number into `text` (sign kept only when it is a minus). The
// bytes taken are consumed even when no number results.
template <class Cursor>
bool scannumber(Cursor& in, std::string& text) {
  text.clear();
  int c = in.peek();
  if (c == '+' || c == '-') {
    // A leading plus is dropped because from_chars does not accept one.
    if (c == '-') text += '-';
    in.skip();
  }
  bool digits = false, point = false;
  for (;; in.skip()) {
    c = in.peek();
    if (isdigitbyte(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text += static_cast<char>(c);
  }
  if (!digits) return false;
  c = in.peek();
  if (c != 'e' && c != 'E') return true;
  int sign = in.peek(1);
  // Offset of the first exponent digit, peeked at before anything is taken, so "2E-" leaves "E-"
  // unread.
  std::size_t first = (sign == '+' || sign == '-') ? 2 : 1;
  if (!isdigitbyte(in.peek(first))) return true;  // "1e" and "1e-" end before the e
  // Lower case even for "E", since overflows() looks only for 'e'.
  text += 'e';
  if (first == 2) text += static_cast<char>(sign);
  in.skip(first);
  for (; isdigitbyte(in.peek()); in.skip()) text += static_cast<char>(in.peek());
  return true;
}

// Whether a scanned number text that <charconv> found out of range lies
// above the range (else below it): the decimal magnitude of its first
// significant digit plus its exponent.
bool overflows(std::string_view text) {
  std::size_t e = text.find('e');
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool neg = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing while its size still decides the result.
    for (char d : digits) exp = std::min(exp * 10 + (d - '0'), 1'000'000'000LL);
    if (neg) exp = -exp;
    text = text.substr(0, e);
  }
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) point = text.size();
  std::size_t lead = text.find_first_not_of("0.");
  // For "1e39" this is 1 - 0, and 1 + 39 is above 0; for "0.001e-50" it is 1 - 4, and -3 - 50 is
  // below. Only the sign counts, as values out of range lie far from 1.
  long long magnitude = lead < point ? static_cast<long long>(point - lead)
                                     : static_cast<long long>(point) - static_cast<long long>(lead);
  return magnitude + exp > 0;
}

template <class T>
std::optional<T> convert(const std::string& text, bool& outofrange) {
  T v{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  outofrange = ec == std::errc::result_out_of_range;
  if (outofrange) {
    // from_chars leaves v untouched when out of range, so the result is chosen here; negating it
    // below turns "-1e-60" into -0.
    v = overflows(text) ? std::numeric_limits<T>::infinity() : T(0);
    if (text[0] == '-') v = -v;
  }
  return v;
}

}  // namespace

std::optional<float> readfloat(TextReader& in, std::string& scratch) {
  skipspace(in);
  if (!scannumber(in, scratch)) return std::nullopt;
  bool outofrange;
  // The flag is ignored: infinity or a signed zero is the answer here.
  return convert<float>(scratch, outofrange);
}

std::optional<double> parsedouble(std::string_view s) {
  ViewCursor in{s};
  while (isspacebyte(in.peek())) in.skip();
  std::string text;
  if (!scannumber(in, text)) return std::nullopt;
  bool outofrange;
  std::optional<double> v = convert<double>(text, outofrange);
  // Unlike readfloat(), refuses values too large or too small.
  if (outofrange) return std::nullopt;
  return v;
}

long long parseinteger(std::string_view s, int base) {
  constexpr long long kCap = 1LL << 40;
  ViewCursor in{s};
  bool neg = false;
  if (in.peek() == '+' || in.peek() == '-') {
    neg = in.peek() == '-';
    in.skip();
  }
  // The prefix is taken even without digits after it, so "0X" gives 0.
  if (base == 16 && in.peek() == '0' && (in.peek(1) == 'x' || in.peek(1) == 'X')) in.skip(2);
  long long v = 0;
  for (;; in.skip()) {
    int c = in.peek(), d;
    if (isdigitbyte(c)) d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Saturates at 2^40, so the next step stays far inside long long and the result still exceeds
    // any 32-bit int.
    v = std::min(v * base + d, kCap);
  }
  return neg ? -v : v;
}

std::size_t formatenumber(double v, char* out) {
  if (!std::isfinite(v)) {
    // A NaN compares false with 0, so its sign needs signbit.
    std::string_view s = std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan")
                                       : (v < 0 ? "-inf" : "inf");
    return static_cast<std::size_t>(s.copy(out, s.size()));
  }
  // No terminating null is written; the length returned marks the end.
  auto r = std::to_chars(out, out + kNumberChars, v, std::chars_format::scientific, 6);
  return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace quornel
