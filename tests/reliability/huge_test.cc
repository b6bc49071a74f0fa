// Inputs whose lines, tokens, texts and numbers are gigabytes long: the
// run's peak memory must stay what the program sets, not what the input
// brings, and every byte must still come out where the format puts it.
// Each input is made of runs of one piece repeated, written to a temporary
// directory (runs of NUL bytes as holes of a sparse file, which read as
// NULs and so make a token of any length for nothing), and the output is
// held against its own runs as it is read back, so that nothing of that
// size is ever held here either.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace reliability {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;
// The long runs: 2 GiB, beyond any 32-bit count, and less under sanitizers.
constexpr std::uint64_t kHuge = (std::uint64_t{2} << 30) / kShrink;
// A 100 MB number.
constexpr std::uint64_t kNumber = 100'000'000 / kShrink;
// Peak memory allowed, whatever the input. Sanitizers add their shadow
// memory and bookkeeping.
#ifdef QUORNEL_SANITIZED
constexpr long kBoundKiB = 32 * 1024;
#else
constexpr long kBoundKiB = 16 * 1024;
#endif

// `text` written `times` times over.
struct Run {
  std::string text;
  std::uint64_t times = 1;
  std::uint64_t size() const { return text.size() * times; }
};
using Runs = std::vector<Run>;

std::uint64_t total(const Runs& runs) {
  std::uint64_t n = 0;
  for (const Run& r : runs) n += r.size();
  return n;
}

// Writes `runs` to `path`; long runs of NUL bytes become holes.
void writeruns(const std::string& path, const Runs& runs) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  std::uint64_t at = 0;
  auto put = [&](const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
      ASSERT_GT(w, 0) << "writing " << path;
      p += w, n -= static_cast<std::size_t>(w), at += static_cast<std::uint64_t>(w);
    }
  };
  std::string block;
  for (const Run& r : runs) {
    if (r.text == std::string(1, '\0') && r.times > kMiB) {
      at += r.times;  // a hole
      continue;
    }
    std::uint64_t left = r.times;
    block.clear();
    while (block.size() < kMiB && block.size() / r.text.size() < left) block += r.text;
    const std::uint64_t per = block.size() / r.text.size();
    for (; left > 0; left -= std::min(left, per)) {
      put(block.data(), static_cast<std::size_t>(std::min(left, per) * r.text.size()));
    }
  }
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(at)), 0);  // a hole at the end, too
  ASSERT_EQ(::close(fd), 0);
}

// Reads `path` and compares it with `runs` as it goes; gives the first
// difference, or "" when the file holds exactly the runs.
std::string compareruns(const std::string& path, const Runs& runs) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path;
  std::vector<char> got(kMiB);
  std::size_t have = 0, pos = 0;  // bytes in `got`, and how many of them used
  std::uint64_t offset = 0;
  std::string diff;
  for (std::size_t i = 0; i < runs.size() && diff.empty(); ++i) {
    const Run& r = runs[i];
    for (std::uint64_t k = 0; k < r.size() && diff.empty();) {
      if (pos == have) {
        have = std::fread(got.data(), 1, got.size(), f), pos = 0;
        if (have == 0) {
          diff = "the output ends at byte " + std::to_string(offset) + ", in run " +
                 std::to_string(i) + " (" + escaped(r.text, 40) + ")";
          break;
        }
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
          {have - pos, r.size() - k, r.text.size() - k % r.text.size()}));
      if (std::memcmp(got.data() + pos, r.text.data() + k % r.text.size(), n) != 0) {
        diff = "byte " + std::to_string(offset) + " differs, in run " + std::to_string(i) +
               " (" + escaped(r.text, 40) + "): got " +
               escaped(std::string_view(got.data() + pos, std::min<std::size_t>(have - pos, 40)));
      }
      pos += n, k += n, offset += n;
    }
  }
  if (diff.empty() && (pos < have || std::fread(got.data(), 1, 1, f) == 1)) {
    diff = "the output goes on after its " + std::to_string(offset) + " expected bytes";
  }
  std::fclose(f);
  return diff;
}

// The line of a rewritten text record in mode 2 with the replacement "NEW"
// and width 4, spacing 2: the length arithmetic as the README gives it.
std::string textline(float scale, float x1, float y1, float x2, float y2, std::uint64_t k1,
                     int l1) {
  using extended = long double;
  auto length = [&](std::uint64_t k, int l) {
    volatile float f = static_cast<float>(
        ((extended{4} + 2) / 2.0 * static_cast<extended>(k) - extended{2} / 2.0 * l) * scale);
    return f;
  };
  const float ch1f = length(k1, l1), ch2f = length(3, 1);
  volatile float z = static_cast<float>((extended{ch1f} - ch2f) / ch1f);
  volatile float x3f = static_cast<float>(extended{z} * x2), y3f = static_cast<float>(extended{z} * y2);
  char buf[200];
  std::snprintf(buf, sizeof buf, "ch %e %e %e %e \"NEW\r\n",
                static_cast<double>(extended{x1} + x3f), static_cast<double>(extended{y1} + y3f),
                static_cast<double>(x2), static_cast<double>(y2));
  return buf;
}

const std::string kTables = "hs 1 3\r\nhcw 4 4\r\nhcd 2 2\r\ncn1\r\n";

struct Case {
  std::string name;
  Runs in, want;
};

std::vector<Case> cases() {
  const std::string a = "ch 10 20 1e9 0 \"";  // a vector as long as a huge old text
  std::vector<Case> c;
  c.push_back({"text_record_with_a_huge_old_text",
               {{kTables + "#\r\n" + a}, {"A", kHuge}, {"\x82\xA0\r\nch 1 2 8 0 \"ABC\r\n"}},
               {{"hd\r\n" + kTables + "#\r\n" + textline(1, 10, 20, 1e9f, 0, kHuge + 2, 2) +
                 textline(1, 1, 2, 8, 0, 3, 1) + "\r\n\r\n"}}});
  c.push_back({"huge_passed_through_token_of_nul_bytes",
               {{kTables + "#\r\n"}, {std::string(1, '\0'), kHuge}, {" 1 2\r\nx\r\n"}},
               {{"hd\r\n" + kTables + "#\r\n"}, {std::string(1, '\0'), kHuge},
                {"  1 2\r\n\r\nx \r\n\r\n\r\n\r\n"}}});
  // lg1... selects group 1 (scale 3) by its head, cn2... style 2.
  for (std::string head : {"lg1", "cn2", "ly", "lt"}) {
    const float scale = head == "lg1" ? 3 : 1;
    c.push_back({"huge_" + head + "_token_alone_on_its_line",
                 {{kTables + "#\r\n" + head}, {"x", kHuge}, {"\r\n" + a + "AB\r\n"}},
                 {{"hd\r\n" + kTables + "#\r\n" + head}, {"x", kHuge},
                  {"\r\n" + textline(scale, 10, 20, 1e9f, 0, 2, 1) + "\r\n\r\n"}}});
  }
  // A huge header line: one token of no meaning, then the saved lg and ly
  // tokens, the first of them huge too, written again at the end.
  c.push_back({"huge_header_line_and_saved_lg_token",
               {{kTables + "hx"}, {"h", kHuge}, {" lg1"}, {"g", kHuge}, {" ly2\r\n#\r\n" + a + "AB\r\n"}},
               {{"hd\r\n" + kTables + "hx"}, {"h", kHuge}, {" lg1"}, {"g", kHuge},
                {" ly2\r\n#\r\n" + textline(1, 10, 20, 1e9f, 0, 2, 1) + "lg1"}, {"g", kHuge},
                {"\r\nly2\r\n"}}});
  // 100 MB numbers: the scale 3 in the table, and x1f 10 in a text record,
  // each written with a hundred million zeros and an exponent.
  c.push_back({"huge_numbers",
               {{"hs 3"}, {"0", kNumber}, {"e-" + std::to_string(kNumber) + "\r\nhcw 4\r\nhcd 2\r\ncn1\r\n#\r\nch 0.0"},
                {"0", kNumber}, {"1e" + std::to_string(kNumber + 3) + " 20 1e9 0 \"AB\r\n"}},
               {{"hd\r\nhs 3"}, {"0", kNumber}, {"e-" + std::to_string(kNumber) + "\r\nhcw 4\r\nhcd 2\r\ncn1\r\n#\r\n" +
                 textline(3, 10, 20, 1e9f, 0, 2, 1) + "\r\n\r\n"}}});
  return c;
}

class Huge : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Huge, StaysUnderItsBoundWithEveryByte) {
  const Case c = cases()[GetParam()];
  TempDir t;
  const std::uint64_t in = total(c.in), out = total(c.want);
  if (std::uint64_t room = freebytes(t.path()); room < in + out + 64 * kMiB) {
    GTEST_SKIP() << "only " << room / kMiB << " MiB free in " << t.path() << ", and "
                 << c.name << " needs " << (in + out) / kMiB << " MiB";
  }
  writeruns(t / "jwc_temp.txt", c.in);
  if (::testing::Test::HasFatalFailure()) return;
  const Result r = runquornel(t.path(), {"/sNEW", "/h2"});
  EXPECT_EQ(r.exitcode, 0) << c.name << ": " << escaped(r.out);
  EXPECT_EQ(r.out, kBanner) << c.name;
  EXPECT_LT(r.maxrsskb, kBoundKiB) << c.name << " peaked at " << r.maxrsskb << " KiB";
  std::printf("%s: %llu bytes in, %llu out, peak %ld KiB\n", c.name.c_str(),
              static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
              r.maxrsskb);
  EXPECT_EQ(compareruns(t / "jwc_temp.txt", c.want), "") << c.name;
}

// The dry run reads the same huge drawings in the same bound, leaves them
// as they are and counts the bytes a run would write.
TEST_P(Huge, DryRunStaysUnderItsBoundAndChangesNothing) {
  const Case c = cases()[GetParam()];
  TempDir t;
  const std::uint64_t in = total(c.in), out = total(c.want);
  if (std::uint64_t room = freebytes(t.path()); room < in + 64 * kMiB) {
    GTEST_SKIP() << "only " << room / kMiB << " MiB free in " << t.path() << ", and "
                 << c.name << " needs " << in / kMiB << " MiB";
  }
  writeruns(t / "jwc_temp.txt", c.in);
  if (::testing::Test::HasFatalFailure()) return;
  const Result r = runquornel(t.path(), {"-n", "/sNEW", "/h2"});
  EXPECT_EQ(r.exitcode, 0) << c.name;
  EXPECT_NE(r.out.find("a run would write " + std::to_string(out) + " bytes"), std::string::npos)
      << c.name << ": " << escaped(r.out.substr(0, 400));
  EXPECT_LT(r.maxrsskb, kBoundKiB) << c.name << " peaked at " << r.maxrsskb << " KiB";
  EXPECT_EQ(compareruns(t / "jwc_temp.txt", c.in), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Huge, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) {
                           return cases()[info.param].name;
                         });

}  // namespace
}  // namespace reliability
