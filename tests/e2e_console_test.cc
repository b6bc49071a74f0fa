// End-to-end: what a person sees on a terminal (on Windows a console)
// once a run has ended. The command runs under script(1), whose
// pseudo-terminal takes its standard input, output and error, as a shell's
// terminal would; Wine then gives a Windows program a console of its own,
// which it draws on that terminal with escape sequences. What came out is
// played on a small model of a terminal's screen, and every line the run
// wrote for people must stand on it whole, after the banner, in the user's
// language.
#include <locale.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "e2e_small.h"

namespace {

using e2e::Result;
using e2e::Workdir;

using e2e::small::kDrawing;

constexpr int kRows = 40, kColumns = 160;

// A terminal's screen of kRows lines of kColumns cells, as far as a
// program's output moves it: characters (a wide one, CJK, takes two
// cells), CR, LF, BS and the CSI sequences that place the cursor and erase
// (H, f, A to D, G, J, K); any other escape sequence changes no cell.
class Screen {
 public:
  Screen() : cells_(kRows, std::vector<std::string>(kColumns, " ")) {}

  void play(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) at = step(s, at);
  }

  // Each line scrolled off the top and then each line of the screen, its
  // blanks at the end dropped.
  std::vector<std::string> lines() const {
    std::vector<std::string> out = history_;
    for (const auto& row : cells_) out.push_back(text(row));
    return out;
  }

 private:
  std::size_t step(std::string_view s, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == 0x1B) return escape(s, at + 1);
    if (c == '\r') return col_ = 0, at + 1;
    if (c == '\n') return down(), at + 1;
    if (c == '\b') return col_ = col_ > 0 ? col_ - 1 : 0, at + 1;
    if (c < 0x20 || c == 0x7F) return at + 1;
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - at);
    put(std::string(s.substr(at, n)), wide(s.substr(at, n)) ? 2 : 1);
    return at + n;
  }

  // The cells of a character from U+1100 on that East Asian terminals draw
  // two cells wide: Hangul, CJK, kana, the full-width forms.
  static bool wide(std::string_view utf8) {
    if (utf8.size() < 3) return false;
    char32_t u = utf8.size() == 3 ? (utf8[0] & 0x0F) : (utf8[0] & 0x07);
    for (std::size_t i = 1; i < utf8.size(); ++i) u = (u << 6) | (utf8[i] & 0x3F);
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || u >= 0x1F300;
  }

  void put(const std::string& ch, int width) {
    if (col_ + width > kColumns) col_ = 0, down();
    cells_[row_][col_] = ch;
    if (width == 2) cells_[row_][col_ + 1] = "";
    col_ += width;
  }

  void down() {
    if (++row_ < kRows) return;
    row_ = kRows - 1;
    history_.push_back(text(cells_.front()));
    cells_.erase(cells_.begin());
    cells_.emplace_back(kColumns, " ");
  }

  static std::string text(const std::vector<std::string>& row) {
    std::string line;
    for (const std::string& c : row) line += c;
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

  // ESC [ params final, or any other escape (ESC ] ... BEL, ESC x), which
  // moves nothing.
  std::size_t escape(std::string_view s, std::size_t at) {
    if (at >= s.size()) return at;
    if (s[at] == ']') {
      const std::size_t end = s.find_first_of("\a\x1B", at);
      return end == s.npos ? s.size() : end + (s[end] == '\a' ? 1 : 2);
    }
    if (s[at] != '[') return at + 1;
    std::vector<int> p(1, 0);
    bool asked = false;  // "?": a mode, which moves no cell
    for (++at; at < s.size(); ++at) {
      const char c = s[at];
      if (c == '?') {
        asked = true;
      } else if (c >= '0' && c <= '9') {
        p.back() = p.back() * 10 + (c - '0');
      } else if (c == ';') {
        p.push_back(0);
      } else {
        if (!asked) csi(c, p);
        return at + 1;
      }
    }
    return at;
  }

  void csi(char final, const std::vector<int>& p) {
    const auto arg = [&](std::size_t i, int fallback) {
      return i < p.size() && p[i] > 0 ? p[i] : fallback;
    };
    const auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    switch (final) {
      case 'H': case 'f':
        row_ = clamp(arg(0, 1) - 1, kRows - 1), col_ = clamp(arg(1, 1) - 1, kColumns - 1);
        break;
      case 'A': row_ = clamp(row_ - arg(0, 1), kRows - 1); break;
      case 'B': row_ = clamp(row_ + arg(0, 1), kRows - 1); break;
      case 'C': col_ = clamp(col_ + arg(0, 1), kColumns - 1); break;
      case 'D': col_ = clamp(col_ - arg(0, 1), kColumns - 1); break;
      case 'G': col_ = clamp(arg(0, 1) - 1, kColumns - 1); break;
      case 'K': erase(row_, p[0] == 0 ? col_ : 0, p[0] == 1 || p[0] == 2 ? col_ + 1 : kColumns); break;
      case 'J':
        for (int r = 0; r < kRows; ++r) {
          const bool all = p[0] == 2 || (p[0] == 0 && r > row_) || (p[0] == 1 && r < row_);
          if (all) erase(r, 0, kColumns);
        }
        if (p[0] == 0) erase(row_, col_, kColumns);
        if (p[0] == 1) erase(row_, 0, col_ + 1);
        break;
      default: break;
    }
  }

  void erase(int row, int from, int to) {
    for (int c = from; c < to && c < kColumns; ++c) cells_[row][c] = " ";
  }

  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> history_;
  int row_ = 0, col_ = 0;
};

// `word` quoted for the shell that script(1) starts.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `bytes` in UTF-8 from the Windows program's code page 932; as they are
// on POSIX, where the words for people are the locale's UTF-8 already.
std::string utf8(const std::string& bytes) {
  if (!e2e::windows()) return bytes;
  return e2e::recode(bytes, "CP932", "UTF-8").value_or(bytes);
}

// The lines of standard error, each without its line end.
std::vector<std::string> errorlines(const std::string& err) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = err.find('\n', at)) != err.npos; at = end + 1) {
    std::string line = err.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The banner as a UTF-8 terminal shows it, the white star U+2606 E2 98 86.
const std::string kStars = "\xE2\x98\x86\xE2\x98\x86\xE2\x98\x86";
const std::string kBannerLine = "         " + kStars + "  Quornel  " + kStars;

struct Case {
  const char* name;
  std::vector<std::string> args;
  bool drawing;
  const char* message;  // the host's line, after the banner's, or ""
};

const Case kCases[] = {
    // Two warnings about the command line, and one about the text.
    {"Warnings", {"/sABC", "/h3", "extra", "/sDEF"}, true, ""},
    // No /s: its warning alone, the one that lost its start.
    {"NoText", {}, true, ""},
    // A failure: the host's message and the reason.
    {"Failure", {"/sX"}, false, "File not open"},
};

struct Language {
  const char* name;
  std::vector<std::string> env;
  bool japanese;
  // Where the lines to look for are written redirected, if not under `env`.
  std::vector<std::string> reference = {};
};

const Language kLanguages[] = {
    {"Japanese", {"QUORNEL_LANG=", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=ja_JP.UTF-8"}, true},
    {"English", {"QUORNEL_LANG=en", "LC_ALL=", "LANG=C.UTF-8"}, false},
    // Japanese asked for where the code page is 1252 (under Wine the one
    // of en_US.UTF-8), which has none: a console shows it all the same, in
    // UTF-16, the system's reasons too. Redirected, the same lines come
    // where the code page has Japanese.
    {"JapaneseOnACodePageWithout",
     {"QUORNEL_LANG=ja", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=en_US.UTF-8"}, true,
     {"QUORNEL_LANG=ja", "LC_ALL=", "LC_MESSAGES=en_US.UTF-8", "LANGUAGE=", "LANG=ja_JP.UTF-8"}},
};

class Console : public ::testing::TestWithParam<Language> {};

TEST_P(Console, KeepsTheBannerAndThenEveryLineOfTheRun) {
  const Language& l = GetParam();
  for (const char* name : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
    if (e2e::haslocale(name)) continue;
    if (std::getenv("CI") != nullptr) FAIL() << "the locale " << name << " is not installed";
    GTEST_SKIP() << "the locale " << name << " is not installed (tools/deps.sh makes it)";
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The lines for people, as the same run writes them redirected.
    Workdir plain, dir;
    std::vector<std::pair<std::string, std::string>> env;
    for (const std::string& e : l.reference.empty() ? l.env : l.reference) {
      env.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
    }
    if (c.drawing) plain.write("jwc_temp.txt", kDrawing), dir.write("jwc_temp.txt", kDrawing);
    const Result redirected = plain.run(c.args, {env});
    const std::vector<std::string> said = errorlines(utf8(redirected.err));
    ASSERT_FALSE(said.empty()) << "the case shows nothing: " << e2e::escaped(redirected.err);

    std::string line = "stty rows " + std::to_string(kRows) + " cols " +
                       std::to_string(kColumns) + "; exec";
    for (const std::string& w : e2e::commandwords()) line += " " + quoted(w);
    for (const std::string& a : c.args) line += " " + quoted(a);
    quornel::testing::Launch what;
    what.argv = {"script", "-qec", line, "/dev/null"};
    what.dir = dir.path();
    what.env = l.env;
    what.alarmseconds = 120;
    what.takeerr = true;
    const quornel::testing::Outcome ran = quornel::testing::runprocess(what);
    if (ran.exitcode == 127 || ran.exitcode < 0) GTEST_SKIP() << "no script(1) here";
    EXPECT_EQ(ran.exitcode, redirected.status);

    Screen screen;
    screen.play(ran.out);
    const std::vector<std::string> shown = screen.lines();
    std::string all;
    for (const std::string& s : shown) all += s + "\n";
    SCOPED_TRACE("the screen:\n" + all);
    std::size_t at = 0;
    while (at < shown.size() && shown[at].empty()) ++at;
    ASSERT_LT(at, shown.size());
    EXPECT_EQ(shown[at].substr(0, kBannerLine.size()), kBannerLine);
    std::vector<std::string> want(said);
    if (*c.message) want.insert(want.begin(), c.message);
    // Each line whole, on a line of its own, after the banner's.
    for (const std::string& w : want) {
      bool found = false;
      for (std::size_t i = at + 1; i < shown.size(); ++i) found = found || shown[i] == w;
      EXPECT_TRUE(found) << "not on the screen: " << w;
    }
    if (l.japanese) {  // the Japanese came through
      EXPECT_NE(all.find("\xE3"), std::string::npos);
    }
  }
}

// Lines already on the screen stay where they are: the banner goes below
// them (on Windows, at the top left of the window, which first scrolls
// them up), never over them. The lines come from the same console, written
// by the shell (on Windows cmd) just before the run.
TEST(Console, LinesAlreadyShownStayAboveTheBanner) {
  Workdir dir;
  dir.write("jwc_temp.txt", kDrawing);
  std::string run;
  const std::vector<std::string>& words = e2e::commandwords();
  if (e2e::windows()) {  // cmd wants the program by its Windows name
    std::string exe = "Z:" + words.back();
    for (char& c : exe) c = c == '/' ? '\\' : c;
    std::string line;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) line += quoted(words[i]) + " ";
    run = line + "cmd /c " + quoted("echo one& echo two& " + exe + " /sABC /h3");
  } else {
    run = "echo one; echo two; exec";
    for (const std::string& w : words) run += " " + quoted(w);
    run += " /sABC /h3";
  }
  quornel::testing::Launch what;
  what.argv = {"script", "-qec",
               "stty rows " + std::to_string(kRows) + " cols " + std::to_string(kColumns) + "; " +
                   run,
               "/dev/null"};
  what.dir = dir.path();
  what.env = {"LC_ALL=", "LANG=C.UTF-8"};
  what.alarmseconds = 120;
  what.takeerr = true;
  const quornel::testing::Outcome ran = quornel::testing::runprocess(what);
  if (ran.exitcode == 127 || ran.exitcode < 0) GTEST_SKIP() << "no script(1) here";
  EXPECT_EQ(ran.exitcode, 0);
  Screen screen;
  screen.play(ran.out);
  const std::vector<std::string> shown = screen.lines();
  std::string all;
  for (const std::string& s : shown) all += s + "\n";
  SCOPED_TRACE("the screen, the lines scrolled away first:\n" + all);
  // In this order, each a line of its own.
  const std::string want[] = {"one", "two", kBannerLine,
                              "quornel: /h3: no such mode; texts keep their start (mode 0)"};
  std::size_t at = 0;
  for (const std::string& w : want) {
    while (at < shown.size() && shown[at].substr(0, w.size()) != w) ++at;
    EXPECT_LT(at, shown.size()) << "not on the screen after the lines before it: " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Console, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& i) { return i.param.name; });

}  // namespace
