#include "exchange_model.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "support/bytes.h"

namespace quornel::model {

namespace {

constexpr std::size_t npos = std::string::npos;

bool isblankbyte(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool isdigitbyte(int c) { return c >= '0' && c <= '9'; }

// The byte at v[i], or -1 past the end.
int at(const std::string& v, std::size_t i) {
  return i < v.size() ? static_cast<unsigned char>(v[i]) : -1;
}

// What both passes see of the file: CRs dropped wherever they stand, and
// nothing after the first Ctrl-Z.
std::string textview(std::string_view raw) {
  std::string_view cut = raw.substr(0, raw.find('\x1a'));
  std::string v;
  v.reserve(cut.size());
  for (char c : cut) {
    if (c != '\r') v += c;
  }
  return v;
}

void skipblanks(const std::string& v, std::size_t& i) {
  while (isblankbyte(at(v, i))) ++i;
}

std::string_view token(const std::string& v, std::size_t& i) {
  std::size_t start = i;
  while (i < v.size() && !isblankbyte(at(v, i))) ++i;
  return std::string_view(v).substr(start, i - start);
}

// Index just past the line end at or after i, or the end of the input.
std::size_t pastline(const std::string& v, std::size_t i) {
  std::size_t nl = v.find('\n', i);
  return nl == npos ? v.size() : nl + 1;
}

// How many digits stand in `s` from `at` on.
std::size_t digitsat(std::string_view s, std::size_t at) {
  std::size_t n = at;
  while (n < s.size() && isdigitbyte(static_cast<unsigned char>(s[n]))) ++n;
  return n - at;
}

// A decimal number at the start of `s`, as the file format defines it:
//
//   number   = [sign] mantissa [exponent]
//   mantissa = digits ["." [digits]] | "." digits
//   exponent = ("e" | "E") [sign] digits
//
// The text of the number goes to `text`. Gives how many bytes the reading
// takes from `s`: the number's length, or, when no number stands there,
// the sign and the point it went past before it found no digit (those are
// lost; the byte that stopped it is read again), with `text` empty. An
// exponent letter with no digit after it (and after its sign) is not part
// of the number.
std::size_t scannumber(std::string_view s, std::string& text) {
  std::size_t n = 0;
  if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
  const std::size_t whole = digitsat(s, n);
  n += whole;
  std::size_t fraction = 0;
  if (n < s.size() && s[n] == '.') {
    ++n;
    fraction = digitsat(s, n);
    n += fraction;
  }
  text.clear();
  if (whole + fraction == 0) return n;
  std::size_t e = n;
  if (e < s.size() && (s[e] == 'e' || s[e] == 'E')) {
    ++e;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    if (const std::size_t digits = digitsat(s, e); digits > 0) n = e + digits;
  }
  text.assign(s.substr(0, n));
  return n;
}

// Reads a number at v[i], moving i past the bytes the reading takes, and
// gives its value rounded to the nearest float (out of range: infinity or
// zero, with its sign), or nothing when no number stands there. The C
// library's strtof rounds correctly; these tests never set a locale, so
// it reads the point as the decimal point, and it sees only the number's
// own text.
std::optional<float> number(const std::string& v, std::size_t& i, std::string& text) {
  i += scannumber(std::string_view(v).substr(i), text);
  if (text.empty()) return std::nullopt;
  return std::strtof(text.c_str(), nullptr);
}

std::string printed(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%e", d);
  return buf;
}

bool startswith(std::string_view tok, std::string_view p) { return tok.substr(0, 2) == p; }

bool echoed(std::string_view tok) {
  for (std::string_view p : {"lg", "ly", "lt", "lc", "pn", "cn"}) {
    if (startswith(tok, p)) return true;
  }
  return false;
}

bool istextrecord(std::string_view tok) {
  for (std::string_view t : {"ch", "cv", "cs", "cr", "co", "cp", "ct"}) {
    if (tok == t) return true;
  }
  return false;
}

// The first "lg" and "ly" tokens of the header scan, which reads tokens up to
// the token "#" and takes the numbers after each table token with it.
struct Saved {
  std::string lgs, lys;
};

Saved scanheader(const std::string& v) {
  Saved s;
  bool lg = false, ly = false;
  std::size_t i = 0;
  std::string scratch;
  for (;;) {
    skipblanks(v, i);
    if (i >= v.size()) break;
    std::string_view tok = token(v, i);
    int entries = tok == "hs" ? 16 : (tok == "hcw" || tok == "hch" || tok == "hcd") ? 10 : 0;
    for (int k = 0; k < entries; ++k) {
      skipblanks(v, i);
      number(v, i, scratch);
    }
    if (!lg && startswith(tok, "lg")) s.lgs = tok, lg = true;
    if (!ly && startswith(tok, "ly")) s.lys = tok, ly = true;
    if (tok == "#") break;
  }
  return s;
}

// Walks the output while the model walks the input, so that even a file of
// hundreds of megabytes needs no copy of what is expected.
class Output {
 public:
  explicit Output(std::string_view out) : out_(out) {}

  // Expects `s` with every "\n" written as CR LF.
  bool lit(std::string_view s, const char* what) {
    while (ok()) {
      std::size_t nl = s.find('\n');
      std::string_view run = s.substr(0, nl);
      if (!raw(run, what)) return false;
      if (nl == npos) return true;
      if (!raw("\r\n", what)) return false;
      s.remove_prefix(nl + 1);
    }
    return false;
  }

  // A rewritten text record: the token, four "%e" numbers each after a
  // blank, a blank and a quote, the replacement text and the line end.
  bool textrecord(std::string_view tok, const std::optional<std::string> (&want)[4],
                  std::string_view ss) {
    if (!lit(tok, "text record token")) return false;
    for (int k = 0; k < 4; ++k) {
      if (!lit(" ", "blank before a text record number")) return false;
      std::size_t end = out_.find(' ', pos_);
      std::string_view field = out_.substr(pos_, end == npos ? npos : end - pos_);
      if (!isprinted(field)) return fail("a \"%e\" number", field);
      if (want[k] && field != *want[k]) return fail(*want[k], field, "text record number");
      pos_ += field.size();
    }
    return lit(" \"", "quote of a text record") && lit(ss, "replacement text") &&
           lit("\n", "line end of a text record");
  }

  bool atend() {
    if (ok() && pos_ != out_.size()) fail("the end of the output", out_.substr(pos_));
    return ok();
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool raw(std::string_view s, const char* what) {
    std::string_view got = out_.substr(pos_, s.size());
    if (got != s) return fail(s, out_.substr(pos_), what);
    pos_ += s.size();
    return true;
  }

  // One digit, a point, six digits, e, a sign and two or more digits, with
  // an optional minus; or a non-finite value.
  static bool isprinted(std::string_view f) {
    if (!f.empty() && f[0] == '-') f.remove_prefix(1);
    if (f == "inf" || f == "nan") return true;
    if (f.size() < 12 || !isdigitbyte(f[0]) || f[1] != '.' || f[8] != 'e') return false;
    for (std::size_t k = 2; k < 8; ++k) {
      if (!isdigitbyte(f[k])) return false;
    }
    if (f[9] != '+' && f[9] != '-') return false;
    for (std::size_t k = 10; k < f.size(); ++k) {
      if (!isdigitbyte(f[k])) return false;
    }
    return true;
  }

  bool fail(std::string_view want, std::string_view got, const char* what = "output") {
    if (!ok()) return false;
    // Show where the two part, with a little of each side.
    std::size_t same = 0;
    while (same < want.size() && same < got.size() && want[same] == got[same]) ++same;
    std::size_t from = same > 16 ? same - 16 : 0;
    error_ = std::string(what) + " differs at output offset " + std::to_string(pos_ + same) +
             ": expected \"" + testing::escaped(want.substr(from, 48)) + "\", got \"" +
             testing::escaped(got.substr(from, 48)) + "\"";
    return false;
  }

  std::string_view out_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string compare(std::string_view input, std::string_view ss, std::int16_t hii,
                    std::string_view output) {
  const std::string v = textview(input);
  const Saved saved = scanheader(v);
  Output out(output);
  std::size_t i = 0;

  out.lit("hd\n", "first line");
  // The header is copied line by line up to the line "#"; a last line
  // without a line end gets one.
  while (i < v.size() && out.ok()) {
    if (v[i] == '#' && (i + 1 == v.size() || v[i + 1] == '\n')) {
      i = std::min(i + 2, v.size());
      break;
    }
    std::size_t e = pastline(v, i);
    out.lit(std::string_view(v).substr(i, e - i), "header line");
    if (v[e - 1] != '\n') out.lit("\n", "line end added to the last header line");
    i = e;
  }
  out.lit("#\n", "separator line");

  // The record section. A text record's four numbers carry over to the next
  // record from the first one that does not parse.
  float x[4] = {0, 0, 0, 0};
  std::string scratch;
  while (out.ok()) {
    skipblanks(v, i);
    if (i >= v.size()) break;
    std::string_view tok = token(v, i);
    if (echoed(tok)) {
      out.lit(tok, "echoed token") && out.lit("\n", "line end of an echoed token");
    } else if (istextrecord(tok)) {
      for (int k = 0; k < 4; ++k) {
        skipblanks(v, i);
        std::optional<float> f = number(v, i, scratch);
        if (!f) break;
        x[k] = *f;
      }
      i = pastline(v, i);  // the old text, dropped
      // The vector is written as read; the anchor too where no mode moves
      // it (adding the zero shift turns -0 into +0).
      std::optional<std::string> want[4];
      bool moved = hii == 1 || hii == 2;
      for (int k = 0; k < 4; ++k) {
        if (k >= 2 || !moved) want[k] = printed(k >= 2 ? x[k] : x[k] + 0.0f);
      }
      out.textrecord(tok, want, ss);
    } else {
      // Token, blank, the rest of the line as it stands (its white space and
      // line end included), and one more line end.
      std::size_t e = pastline(v, i);
      out.lit(tok, "passed-through token") && out.lit(" ", "blank after the token") &&
          out.lit(std::string_view(v).substr(i, e - i), "rest of a passed-through line") &&
          out.lit("\n", "extra line end of a passed-through record");
      i = e;
    }
  }
  out.lit(saved.lgs, "saved lg token") && out.lit("\n", "line end after lgs") &&
      out.lit(saved.lys, "saved ly token") && out.lit("\n", "line end after lys");
  out.atend();
  return out.error();
}

std::size_t longestline(std::string_view input) {
  const std::string v = textview(input);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t e = pastline(v, i);
    longest = std::max(longest, e - i);
    i = e;
  }
  return longest;
}

}  // namespace quornel::model
