// formatenumber() and formatnumbers() against <charconv> for float bit
// patterns: every value a text record's extent is printed from, and the
// anchors are sums of such values. By default a fixed sample of the 2^32
// patterns (every 7th, with each power of two's neighbours), enough to
// reach every exponent and every branch of the short cuts; with --all,
// every pattern (under a minute on a dozen cores). Exits 1 at the first
// pattern that differs.
//
//   quornel_format_sweep [--all] [--threads N]
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <functional>
#include <thread>
#include <vector>

#include "bytes/numbers.h"

namespace {

// What printf's "%e" gives in the C locale, and formatenumber() must.
std::string_view expected(double v, char* buf) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  auto r = std::to_chars(buf, buf + 64, v, std::chars_format::scientific, 6);
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

struct Sweep {
  std::uint64_t stride = 7;
  std::atomic<std::uint64_t> next{0};  // the next chunk of patterns to take
  std::atomic<std::uint64_t> checked{0};
  std::atomic<bool> failed{false};
  std::mutex report;
};

// " w -w -w w" for the text `w` of v: what the four-number printer gives
// for {v, -v, -v, v}. The text of -v is that of v with its minus taken
// off or put on, nan and inf included.
std::string_view fourwant(std::string_view w, char* buf) {
  const std::string_view bare = w[0] == '-' ? w.substr(1) : w;
  const bool minus = w[0] == '-';
  char* p = buf;
  for (bool negated : {false, true, true, false}) {
    *p++ = ' ';
    if (minus != negated) *p++ = '-';
    p = std::copy(bare.begin(), bare.end(), p);
  }
  return {buf, static_cast<std::size_t>(p - buf)};
}

bool report(Sweep& sweep, std::uint32_t bits, const char* what, std::string_view g,
            std::string_view w) {
  std::lock_guard<std::mutex> lock(sweep.report);
  if (!sweep.failed.exchange(true)) {
    std::fprintf(stderr, "float 0x%08x (%a), %s: printed \"%.*s\", want \"%.*s\"\n", bits,
                 static_cast<double>(std::bit_cast<float>(bits)), what,
                 static_cast<int>(g.size()), g.data(), static_cast<int>(w.size()), w.data());
  }
  return false;
}

// Whether the four-number printer is worth asking for this pattern: every
// one of the binades it prints itself (2^-53 up to 2^23) and their
// neighbours, and one in 64 of the others, which it hands to the
// one-number printer just checked; those would take most of the time.
bool askfour(std::uint32_t bits) {
  const std::uint32_t exponent = bits >> 23 & 0xFF;
  return (exponent >= 127 - 55 && exponent <= 127 + 24) || exponent == 0 || bits % 64 == 0;
}

// Whether the pattern's value prints right, alone and among four; the
// first that does not is reported.
bool check(std::uint32_t bits, Sweep& sweep) {
  const double v = std::bit_cast<float>(bits);
  char want[64], got[quornel::kNumberChars + 8];
  std::memset(got, 0, sizeof got);
  const std::string_view w = expected(v, want);
  const std::string_view g(got, quornel::formatenumber(v, got));
  if (g != w) return report(sweep, bits, "alone", g, w);
  if (!askfour(bits)) return true;
  char fourbuf[4 * (1 + 64)], four[4 * (1 + quornel::kNumberChars)];
  const double lanes[4] = {v, -v, -v, v};
  const std::string_view fw = fourwant(w, fourbuf);
  const std::string_view fg(four, quornel::formatnumbers(lanes, four));
  if (fg != fw) return report(sweep, bits, "as {v, -v, -v, v}", fg, fw);
  return true;
}

constexpr std::uint64_t kChunk = 1 << 20;  // patterns, before the stride

void work(Sweep& sweep) {
  constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
  std::uint64_t count = 0;
  for (;;) {
    const std::uint64_t from = sweep.next.fetch_add(kChunk * sweep.stride);
    if (from >= kAll || sweep.failed) break;
    const std::uint64_t to = std::min(kAll, from + kChunk * sweep.stride);
    for (std::uint64_t b = from; b < to; b += sweep.stride, ++count) {
      if (!check(static_cast<std::uint32_t>(b), sweep)) return;
    }
  }
  sweep.checked += count;
}

// The patterns next to every power of two, both signs, where the decimal
// exponent changes and the short cut's estimate of it is tested hardest.
bool edges(Sweep& sweep) {
  for (std::uint32_t sign : {0u, 0x80000000u}) {
    for (std::uint32_t exp = 0; exp < 256; ++exp) {
      for (std::uint32_t m : {0u, 1u, 2u, 0x7FFFFEu, 0x7FFFFFu}) {
        if (!check(sign | exp << 23 | m, sweep)) return false;
        ++sweep.checked;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Sweep sweep;
  unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--all") {
      sweep.stride = 1;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "usage: quornel_format_sweep [--all] [--threads N]\n");
      return 2;
    }
  }
  if (!edges(sweep)) return 1;
  std::vector<std::thread> crew;
  for (unsigned t = 0; t < threads; ++t) crew.emplace_back(work, std::ref(sweep));
  for (std::thread& t : crew) t.join();
  if (sweep.failed) return 1;
  std::printf("%llu float patterns print as \"%%e\" does\n",
              static_cast<unsigned long long>(sweep.checked.load()));
  return 0;
}
