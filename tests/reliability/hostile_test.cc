// Hostile input: files that no host writes but a damaged disk or a wrong
// file can hand over. Each must be rewritten to the end, with every byte
// that the format passes through still there (held against the model of
// the format, and against the exact output where that is simple to state),
// and within a memory bound the program sets, whatever the file and the
// length of its lines.
// The inputs are made here, in a temporary directory, from fixed seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "exchange_model.h"
#include "harness.h"

namespace reliability {
namespace {

constexpr std::size_t kMiB = 1u << 20;
// The unit of the inputs' sizes: a MiB, less in sanitized builds. So the
// long line case is a 200 MB file with a 100 MB line, and so on.
constexpr std::size_t kUnit = kMiB / kShrink;

// Peak memory allowed for a run: the program, its buffers and threads and
// the C++ runtime, the same for every input; no line, token or text is
// ever held whole. Sanitizers add their shadow memory and bookkeeping.
#ifdef QUORNEL_SANITIZED
constexpr std::size_t kBaseKiB = 32 * 1024;
#else
constexpr std::size_t kBaseKiB = 16 * 1024;
#endif
constexpr std::size_t kBoundKiB = kBaseKiB;

// xorshift64*: fast, and the same bytes everywhere for a seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : x_(seed | 1) {}
  std::uint64_t next() {
    x_ ^= x_ >> 12;
    x_ ^= x_ << 25;
    x_ ^= x_ >> 27;
    return x_ * 2685821657736338717ULL;
  }

 private:
  std::uint64_t x_;
};

// Writes the input file, block by block.
class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot create " + path);
  }
  ~Out() {
    if (f_) std::fclose(f_);
  }
  void close() {
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write the input");
  }
  Out& operator<<(std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) throw std::runtime_error("write");
    return *this;
  }
  // `n` random bytes, none of them in `banned`.
  void random(Random& r, std::size_t n, std::string_view banned = {}) {
    std::string block;
    while (n > 0) {
      block.clear();
      std::size_t m = std::min(n, kMiB);
      while (block.size() < m) {
        std::uint64_t v = r.next();
        for (int k = 0; k < 8 && block.size() < m; ++k, v >>= 8) {
          char c = static_cast<char>(v & 0xFF);
          if (banned.find(c) == std::string_view::npos) block += c;
        }
      }
      *this << block;
      n -= m;
    }
  }
  // `n` bytes: `unit` repeated and cut.
  void repeat(std::string_view unit, std::size_t n) {
    std::string block;
    while (block.size() < kMiB) block += unit;
    for (; n > 0;) {
      std::size_t m = std::min(n, block.size() / unit.size() * unit.size());
      *this << std::string_view(block).substr(0, m);
      n -= m;
    }
  }

 private:
  std::FILE* f_;
};

// A run of exchange-format fragments chosen at random: tokens of every kind,
// numbers good and bad, quotes, line ends with and without CR, NULs, lead
// bytes cut off and whole Shift-JIS characters.
void fragments(Out& o, Random& r, std::size_t n) {
  using namespace std::literals;
  static constexpr std::string_view kParts[] = {
      "ch"sv, "cv"sv, "ct"sv, "lg"sv, "lgF"sv, "lg0x"sv, "ly7"sv, "lt1"sv, "pn"sv, "cn3"sv,
      "cn"sv, "cn99"sv, "#"sv, "hs"sv, "hcw"sv, "1"sv, "-2.5"sv, "1e"sv, "3E+2"sv, "."sv,
      "-"sv, "+."sv, "1.2.3"sv, "\""sv, " "sv, " "sv, "\t"sv, "\r\n"sv, "\n"sv, "\n"sv,
      "\r"sv, "\0"sv, "\x81"sv, "\x82\xa0"sv, "\x83\x5c"sv, "xx"sv, "ABC"sv, "ch1"sv,
      "\x0b\x0c"sv};
  std::string s;
  for (std::size_t written = 0; written < n; s.clear()) {
    while (s.size() < kMiB) s += kParts[r.next() % std::size(kParts)];
    o << s;
    written += s.size();
  }
}

struct Case {
  const char* name;
  std::size_t bytes;                // about the input's size, for the disk check
  std::function<void(Out&)> make;   // writes the input
  std::string ss;                   // replacement text (no NUL: it is an argument)
  std::int16_t hii;
  std::function<std::string()> want;  // the whole output, where simple to state
};

// Records with NULs inside tokens, inside the rest of passed-through lines,
// inside an old text and as a token of their own; and what one repetition
// of them gives.
using namespace std::literals;
constexpr std::string_view kNulHeader = "ly\0A\r\nlg1\0\r\n hs\0 1\r\n#\r\n"sv;
constexpr std::string_view kNulRecords =
    "a\0b c\0d\r\nch 1 2 3 4 \"x\0y\r\n\0\0\0 \0\r\nlg2\0x\r\n"sv;
constexpr std::string_view kNulRecordsOut =
    "a\0b  c\0d\r\n\r\n"
    "ch 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"N\x82\xa0\r\n"
    "\0\0\0  \0\r\n\r\n"
    "lg2\0x\r\n"sv;
const std::size_t kNulReps = 16 * kUnit / kNulRecords.size();

// Header lines that look like the separator but are not it; the header scan
// stops at the token "#" of "# x", after "lg3" and "ly2".
const std::string kEndlessHeader =
    "hs 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\nlg3\r\nly2\r\n# x\r\n#A\r\n #\r\n##\r\n"
    "#\t\r\nch 1 2 3 4 \"text\r\ncn2\r\nlg4\r\n";
const std::size_t kEndlessReps = 64 * kUnit / kEndlessHeader.size();

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"long_passed_through_line", 200 * kUnit,
               [](Out& o) {
                 Random r(11);
                 o << sampledrawing(50 * kUnit, 2) << "xx";
                 o.random(r, 100 * kUnit, std::string_view("\n\x1a", 2));
                 o << "\r\n" << sampledrawing(50 * kUnit, 3);
               },
               "NEW", 2, nullptr});
  c.push_back({"long_header_line_text_and_token", 100 * kUnit,
               [](Out& o) {
                 Random r(12);
                 o << "lg1 ";
                 o.repeat("\x82\xa0 A\t", 8 * kUnit);
                 o << "\r\n" << sampledrawing(40 * kUnit, 4) << "ch 1 2 3 4 \"";
                 o.repeat("\x82\xa0\x83\x5c\xb1" "AB ", 8 * kUnit);
                 o << "\r\n" << sampledrawing(40 * kUnit, 5);
                 o.random(r, 8 * kUnit, std::string_view("\t\n\v\f\r \x1a", 7));
                 o << "\r\n" << sampledrawing(10 * kUnit, 6);
               },
               "\x82\xa0\x82\xa2", 1, nullptr});
  c.push_back({"random_bytes", 8 * kUnit,
               [](Out& o) {
                 Random r(13);
                 o.random(r, 8 * kUnit);
               },
               "R", 2, nullptr});
  c.push_back({"random_bytes_without_ctrl_z", 32 * kUnit,
               [](Out& o) {
                 Random r(14);
                 o.random(r, 32 * kUnit, "\x1a");
               },
               "R", 1, nullptr});
  c.push_back({"random_records", 32 * kUnit,
               [](Out& o) {
                 Random r(15);
                 o << "hs 1 1 1\r\nhcw 3\r\nhcd 1\r\ncn1\r\n#\r\n";
                 fragments(o, r, 32 * kUnit);
               },
               "RR", 2, nullptr});
  c.push_back({"only_ctrl_z", 1 * kUnit, [](Out& o) { o.repeat("\x1a", kUnit); }, "Z", 0,
               [] { return "hd\r\n#\r\n\r\n\r\n"s; }});
  c.push_back({"only_cr", 16 * kUnit, [](Out& o) { o.repeat("\r", 16 * kUnit); }, "Z", 0,
               [] { return "hd\r\n#\r\n\r\n\r\n"s; }});
  c.push_back({"nul_bytes_in_lines_and_tokens", 16 * kUnit,
               [](Out& o) {
                 o << kNulHeader;
                 o.repeat(kNulRecords, kNulReps * kNulRecords.size());
               },
               "N\x82\xa0", 0,
               [] {
                 std::string want = "hd\r\n" + std::string(kNulHeader);
                 for (std::size_t i = 0; i < kNulReps; ++i) want += kNulRecordsOut;
                 return want + "lg1\0\r\nly\0A\r\n"s;
               }});
  c.push_back({"header_that_never_ends", 64 * kUnit,
               [](Out& o) { o.repeat(kEndlessHeader, kEndlessReps * kEndlessHeader.size()); },
               "H", 2,
               [] {
                 std::string want = "hd\r\n";
                 for (std::size_t i = 0; i < kEndlessReps; ++i) want += kEndlessHeader;
                 return want + "#\r\nlg3\r\nly2\r\n";
               }});
  return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, RewrittenWholeInBoundedMemory) {
  const Case& c = GetParam();
  TempDir t;
  if (std::uint64_t room = freebytes(t.path()); room < 3 * c.bytes + 64 * kMiB) {
    GTEST_SKIP() << "only " << room / kMiB << " MiB free in " << t.path() << ", and the input "
                 << "and its rewrite need about " << 3 * c.bytes / kMiB << " MiB";
  }
  {
    Out o(t / "jwc_temp.txt");
    c.make(o);
    o.close();
  }
  const std::string input = readfile(t / "jwc_temp.txt").value();

  // A small quarantine keeps AddressSanitizer from holding on to every
  // buffer a run has freed, and without its separate stacks for returned
  // frames (one set per thread) the figure is what the program itself
  // keeps; without a sanitizer the options are ignored.
  Result r = runquornel(t.path(), {"/s" + c.ss, "/h" + std::to_string(c.hii)},
                        {"ASAN_OPTIONS=quarantine_size_mb=8:detect_stack_use_after_return=0"});
  EXPECT_EQ(r.out, kBanner) << escaped(r.out);
  ASSERT_EQ(r.exitcode, 0) << "signal " << r.signal;
  EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});

  const std::string output = readfile(t / "jwc_temp.txt").value();
  if (c.want) {
    const std::string want = c.want();
    std::size_t same = 0;
    while (same < want.size() && same < output.size() && want[same] == output[same]) ++same;
    EXPECT_TRUE(output == want)
        << "output differs from the expected at offset " << same << ": expected \""
        << escaped(std::string_view(want).substr(same, 40)) << "\", got \""
        << escaped(std::string_view(output).substr(same, 40)) << "\"";
  }
  EXPECT_EQ(quornel::model::compare(input, c.ss, c.hii, output), "");

  const std::size_t longest = quornel::model::longestline(input);
  std::printf("%s: %.1f MiB in, %.1f MiB out, longest line %zu KiB, peak memory %ld KiB "
              "(bound %zu KiB), %.1f s\n",
              c.name, static_cast<double>(input.size()) / kMiB,
              static_cast<double>(output.size()) / kMiB, longest / 1024, r.maxrsskb, kBoundKiB,
              r.elapsed.count());
  EXPECT_LE(static_cast<std::size_t>(r.maxrsskb), kBoundKiB)
      << "peak memory past the bound the program sets";
}

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace reliability
