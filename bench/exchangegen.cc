#include "exchangegen.h"

#include <array>
#include <cstdio>

namespace quornel::bench {

namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [lo, hi].
  long long in(long long lo, long long hi) {
    return lo + static_cast<long long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  /// True with probability `percent` / 100.
  bool chance(int percent) { return in(0, 99) < percent; }

 private:
  std::uint64_t s_;
};

class Writer {
 public:
  Writer(Mix mix, std::uint64_t seed, const std::function<void(std::string_view)>& put)
      : mix_(mix), rnd_(seed), put_(put) {
    buf_.reserve(kBlock + 4096);
  }

  void run(std::uint64_t bytes) {
    header();
    long long untilswitch = rnd_.in(200, 600);
    while (total_ + buf_.size() < bytes) {
      if (--untilswitch == 0) {
        switches();
        untilswitch = rnd_.in(200, 600);
      }
      record();
      if (buf_.size() >= kBlock) flush();
    }
    flush();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  void flush() {
    total_ += buf_.size();
    put_(buf_);
    buf_.clear();
  }

  void add(std::string_view s) { buf_ += s; }
  void eol() { buf_ += "\r\n"; }

  // A coordinate as the host prints one: up to four decimals without
  // trailing zeros, now and then in exponent form.
  void number(long long lo, long long hi) {
    if (rnd_.chance(1)) {
      char tmp[32];
      int n = std::snprintf(tmp, sizeof tmp, "%lld.%llde-%02lld", rnd_.in(1, 9), rnd_.in(0, 99),
                            rnd_.in(1, 12));
      buf_.append(tmp, static_cast<std::size_t>(n));
      return;
    }
    long long v = rnd_.in(lo * 10000, hi * 10000);
    int decimals = static_cast<int>(rnd_.in(0, 4));
    static constexpr long long kPow[] = {10000, 1000, 100, 10, 1};
    v -= v % kPow[decimals];
    if (v < 0) {
      buf_ += '-';
      v = -v;
    }
    buf_ += std::to_string(v / 10000);
    long long frac = v % 10000;
    if (frac != 0) {
      char d[5] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                   static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
      int len = 4;
      while (d[len - 1] == '0') --len;
      buf_ += '.';
      buf_.append(d, static_cast<std::size_t>(len));
    }
  }

  void numbers(int count, long long lo, long long hi) {
    for (int i = 0; i < count; ++i) {
      buf_ += ' ';
      number(lo, hi);
    }
  }

  void header() {
    add("jwc exchange\r\n");
    add("hq\r\n");
    add("hs");
    static constexpr std::array<int, 16> kScales = {1,  1,  2,   5,   10,  20,  50,  100,
                                                    50, 20, 200, 500, 100, 1,   10,  30};
    for (int s : kScales) {
      buf_ += ' ';
      add(std::to_string(s));
    }
    eol();
    add("hcw 2 2.5 3 3.5 4 5 6 7 8 10");
    eol();
    add("hch 2 2.5 3 3.5 4 5 6 7 8 10");
    eol();
    add("hcd 0 0.25 0.5 0.5 1 1 1.5 1.5 2 2");
    eol();
    add("lg0\r\nly0\r\nlt1\r\nlc1\r\npn1\r\ncn3\r\n");
    add("#\r\n");
  }

  // A layer-group switch (hexadecimal group), a layer, now and then a line
  // type, colour or pen, and a text style.
  void switches() {
    static constexpr char kHex[] = "0123456789ABCDEF";
    add("lg");
    buf_ += kHex[rnd_.in(0, 15)];
    eol();
    add("ly");
    buf_ += kHex[rnd_.in(0, 15)];
    eol();
    if (rnd_.chance(30)) {
      static constexpr std::array<std::string_view, 3> kAttr = {"lt", "lc", "pn"};
      add(kAttr[static_cast<std::size_t>(rnd_.in(0, 2))]);
      add(std::to_string(rnd_.in(1, 9)));
      eol();
    }
    add("cn");
    add(std::to_string(rnd_.in(1, 10)));
    eol();
  }

  void record() {
    if (mix_ == Mix::textheavy) return text();
    long long r = rnd_.in(0, 99);
    if (r < 10) return text();
    if (r < 12) {  // circle: centre and radius
      add("ci");
      numbers(3, -5000, 5000);
      return eol();
    }
    if (r < 13) {  // point
      add("pt");
      numbers(2, -5000, 5000);
      return eol();
    }
    // A line: start and end point, no token. The leading blank is how the
    // host writes them.
    numbers(4, -5000, 5000);
    eol();
  }

  // One character of a text: ASCII, half-width katakana, or a two-byte
  // character (hiragana, katakana, kanji, the full-width blank), some of
  // them with a trail byte in the ASCII range such as 0x5C.
  void character() {
    long long r = rnd_.in(0, 99);
    if (r < 40) {
      static constexpr std::string_view kAscii =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.,()/: ";
      buf_ += kAscii[static_cast<std::size_t>(rnd_.in(0, kAscii.size() - 1))];
    } else if (r < 45) {
      buf_ += static_cast<char>(rnd_.in(0xA1, 0xDF));
    } else if (r < 65) {  // hiragana
      buf_ += '\x82';
      buf_ += static_cast<char>(rnd_.in(0x9F, 0xF1));
    } else if (r < 75) {  // katakana, trail 0x40 to 0x96 without 0x7F
      buf_ += '\x83';
      long long t = rnd_.in(0x40, 0x95);
      buf_ += static_cast<char>(t >= 0x7F ? t + 1 : t);
    } else if (r < 77) {
      buf_ += "\x81\x40";  // full-width blank
    } else {  // kanji from the first level, trail 0x40 to 0xFC without 0x7F
      buf_ += static_cast<char>(rnd_.in(0x88, 0x9F));
      long long t = rnd_.in(0x40, 0xFB);
      buf_ += static_cast<char>(t >= 0x7F ? t + 1 : t);
    }
  }

  void text() {
    static constexpr std::array<std::string_view, 10> kTokens = {"ch", "ch", "ch", "ch", "cv",
                                                                 "cs", "cr", "co", "cp", "ct"};
    add(kTokens[static_cast<std::size_t>(rnd_.in(0, 9))]);
    numbers(2, -5000, 5000);  // anchor
    numbers(1, 0, 400);       // extent along the baseline
    if (rnd_.chance(70)) {
      add(" 0");
    } else {
      numbers(1, -400, 400);
    }
    add(" \"");
    long long chars = rnd_.in(1, 24);
    for (long long i = 0; i < chars; ++i) character();
    eol();
  }

  Mix mix_;
  Random rnd_;
  const std::function<void(std::string_view)>& put_;
  std::string buf_;
  std::uint64_t total_ = 0;
};

}  // namespace

void generate(Mix mix, std::uint64_t bytes, std::uint64_t seed,
              const std::function<void(std::string_view)>& put) {
  Writer(mix, seed, put).run(bytes);
}

std::string generatestring(Mix mix, std::uint64_t bytes, std::uint64_t seed) {
  std::string out;
  out.reserve(bytes + 256);
  generate(mix, bytes, seed, [&](std::string_view s) { out += s; });
  return out;
}

}  // namespace quornel::bench
