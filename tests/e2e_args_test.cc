// End-to-end: what the command line asks for, and what the run says.
// The argument cases as one table (exit status, standard output, a piece
// of standard error, the drawing afterwards), each run with 1 and with 4
// threads; the dry run against the real run; the inputs that get a word;
// and a /s text with bytes that would break the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"
#include "e2e_small.h"

namespace {

using e2e::banner;
using e2e::Result;
using e2e::Workdir;

constexpr char kExchange[] = "jwc_temp.txt";

using e2e::small::kDrawing;
using e2e::small::kHeader;
using e2e::small::lines;
using e2e::small::rewritten;
using e2e::small::summary;

enum class Out { banner, nothing, help, exact };

struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  Out out;
  std::string stdoutbytes;  // for Out::exact, with "\n" line ends
  std::string err;          // a piece of standard error; "" for none at all
  std::string after;        // the drawing afterwards
  bool posixonly = false;   // arguments that Wine cannot hand over as bytes
};

std::vector<ArgCase> argcases() {
  const std::string k97 = "9.700000e+01", k94 = "9.400000e+01", k100 = "1.000000e+02";
  const std::string report94 =
      "line 8: ch (1.000000e+02, 5.000000e+01) -> (9.400000e+01, 5.000000e+01) \"ABC\" -> "
      "\"ABCDE\"\n";
  return {
      {"Ordinary", {"/sABCDE", "/h1"}, 0, Out::banner, "", "", rewritten(k97, "ABCDE")},
      {"NoText", {"/h2"}, 0, Out::banner, "",
       "quornel: no /s given: every text becomes empty\n", rewritten("1.080000e+02", "")},
      {"TextSplitByTheShell", {"/s", "ROOM", "101"}, 0, Out::banner, "",
       "quornel: ignoring 'ROOM'\nquornel: ignoring '101'\n"
       "quornel: a text with blanks must be one argument, in quotes: \"/sROOM 101\"\n",
       rewritten(k100, "")},
      {"WordsIgnored", {"/x", "word", "/sABCDE", "/h2"}, 0, Out::banner, "",
       "quornel: '/x' is no option of quornel; it is ignored (options: /s, /h, -n, -b, "
       "--help)\nquornel: ignoring 'word'\n",
       rewritten(k94, "ABCDE")},
      {"UnknownLongOption", {"--dryrun", "/sX"}, 2, Out::nothing, "",
       "quornel: unknown option '--dryrun'\nTry 'quornel --help'.\n", kDrawing},
      {"UnixHabit", {"-h2", "/sX"}, 2, Out::nothing, "", "quornel: unknown option '-h2'\n",
       kDrawing},
      {"UnknownBesideHelp", {"--help", "-x"}, 2, Out::nothing, "", "unknown option '-x'", kDrawing},
      {"LoneDash", {"/sX", "-"}, 2, Out::nothing, "", "unknown option '-'", kDrawing},
      {"DryRun", {"-n", "/sABCDE", "/h2"}, 0, Out::exact,
       report94 + summary(rewritten(k94, "ABCDE")), "", kDrawing},
      {"DryRunLong", {"/h2", "/sABCDE", "--dry-run"}, 0, Out::exact,
       report94 + summary(rewritten(k94, "ABCDE")), "", kDrawing},
      {"Help", {"/sX", "-h"}, 0, Out::help, "", "", kDrawing},
      {"CtrlZInText", {"/sAB\x1A" "DE", "/h1"}, 0, Out::banner, "",
       "quornel: /s: a line feed, carriage return or Ctrl-Z in the text is written as a blank\n",
       rewritten(k97, "AB DE"), true},
      {"LineEndsInText", {"/sA\r\nDE", "/h1"}, 0, Out::banner, "", "written as a blank",
       rewritten(k97, "A  DE"), true},
  };
}

bool contains(const std::string& err, const std::string& piece) {
  return err.find(lines(piece)) != std::string::npos;
}

TEST(Arguments, ExitStatusOutputWordsAndDrawing) {
  for (const ArgCase& c : argcases()) {
    if (e2e::windows() && c.posixonly) continue;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + ", QUORNEL_FORCETHREADS=" + threads);
      Workdir dir;
      dir.write(kExchange, kDrawing);
      Result r = dir.run(c.args, {.env = {{"QUORNEL_FORCETHREADS", threads}}});
      EXPECT_EQ(r.status, c.status);
      switch (c.out) {
        case Out::banner: EXPECT_TRUE(e2e::samebytes(banner(), r.out)); break;
        case Out::nothing: EXPECT_EQ(e2e::escaped(r.out), ""); break;
        case Out::help: EXPECT_EQ(r.out.rfind("Usage: quornel ", 0), 0u); break;
        case Out::exact: EXPECT_TRUE(e2e::samebytes(lines(c.stdoutbytes), r.out)); break;
      }
      if (c.err.empty() && !e2e::windows()) {
        EXPECT_EQ(e2e::escaped(r.err), "");
      }
      if (!c.err.empty()) {
        EXPECT_TRUE(contains(r.err, c.err)) << e2e::escaped(r.err);
      }
      EXPECT_TRUE(e2e::samefiles({{kExchange, c.after}}, dir.files()));
    }
  }
}

// A usage error opens nothing: without a drawing it is still a usage
// error, not "File not open". A dry run without a drawing fails as a run
// does, and creates nothing either.
TEST(Arguments, AUsageErrorOpensNoFile) {
  Workdir dir;
  Result r = dir.run({"--dryrun"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(e2e::escaped(r.out), "");
  EXPECT_TRUE(e2e::samefiles({}, dir.files()));
  Result d = dir.run({"-n", "/sX"});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(e2e::samebytes("File not open\n", d.out));
  EXPECT_TRUE(contains(d.err, "quornel: jwc_temp.txt: ")) << e2e::escaped(d.err);
  EXPECT_TRUE(e2e::samefiles({}, dir.files()));
}

// ---------------------------------------------------------------------------
// The dry run against the real run: on the fixture and on generated
// drawings, the anchors the report gives are the ones a run writes, and
// the dry run leaves the drawing as it was, down to its modification time.

// Random drawings: layer groups and text styles of different sizes, text
// records with their numbers on one line or several, other records.
std::string randomdrawing(std::mt19937& rng, std::size_t bytes) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s =
      "hs 1 2 0.5 1 1 1 1 1 1 1 1 1 1 1 1 1\r\nhcw 4 2 8 4 4 4 4 4 4 4\r\n"
      "hcd 2 2 0 2 2 2 2 2 2 2\r\nlg0\r\nly1\r\ncn1\r\n#\r\n";
  while (s.size() < bytes) {
    switch (pick(6)) {
      case 0: s += "lg" + std::to_string(pick(3)) + "\r\n"; break;
      case 1: s += "cn" + std::to_string(1 + pick(3)) + "\r\n"; break;
      case 2: s += std::to_string(pick(100)) + " 20 30 40\r\n"; break;
      default:
        s += std::string("c") + "hvsropt"[pick(7)];
        for (int k = 0; k < 4; ++k) {
          s += pick(6) == 0 ? "\r\n" : " ";
          s += std::to_string(pick(2000) - 1000) + (pick(2) ? ".3" : "");
        }
        s += " \"" + std::string(static_cast<std::size_t>(pick(50)), 'T') +
             (pick(2) ? "\x82\xA0" : "") + "\r\n";
    }
  }
  return s;
}

// "x y" of every "line N: tok (x, y) -> (x2, y2) ..." line: the new anchors.
std::vector<std::string> reportanchors(const std::string& out) {
  std::vector<std::string> got;
  for (std::size_t at = 0; (at = out.find(") -> (", at)) != std::string::npos;) {
    at += 6;
    const std::size_t end = out.find(')', at);
    std::string xy = out.substr(at, end - at);
    xy.erase(std::remove(xy.begin(), xy.end(), ','), xy.end());
    got.push_back(xy);
  }
  return got;
}

// "x y" of every text record line of a rewritten drawing.
std::vector<std::string> writtenanchors(const std::string& out) {
  std::vector<std::string> got;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = std::min(out.find("\r\n", at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 2;
    if (line.size() > 3 && line[0] == 'c' && line[2] == ' ' &&
        std::string("hvsropt").find(line[1]) != std::string::npos) {
      const std::size_t y = line.find(' ', 3), v = line.find(' ', y + 1);
      got.push_back(line.substr(3, v - 3));
    }
  }
  return got;
}

struct timespec mtimeof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

void expectdryrunisrun(const std::string& input, const std::vector<std::string>& args) {
  Workdir dir;
  dir.write(kExchange, input);
  const std::string path = dir.path() + "/" + kExchange;
  const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "-n");
  Result d = dir.run(dry);
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(e2e::samefiles({{kExchange, input}}, dir.files()));
  const struct timespec after = mtimeof(path);
  EXPECT_EQ(after.tv_sec, old[0].tv_sec);
  EXPECT_EQ(after.tv_nsec, old[0].tv_nsec);

  Result r = dir.run(args, {.env = {{"QUORNEL_FORCETHREADS", "4"}}});
  EXPECT_EQ(r.status, 0);
  const std::string written = dir.files()[kExchange];
  const std::vector<std::string> want = writtenanchors(written);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(reportanchors(d.out), want);
  EXPECT_NE(d.out.find("a run would write " + std::to_string(written.size()) + " bytes"),
            std::string::npos);
}

TEST(DryRun, GivesTheAnchorsOfTheRunAndChangesNothing) {
  for (const char* mode : {"/h0", "/h1", "/h2"}) {
    SCOPED_TRACE(mode);
    expectdryrunisrun(e2e::fixture("drawing.txt"), {mode, "/sABCDE"});
  }
  std::mt19937 rng(1415);
  // Small ones, and one large enough for the threads of the real run to
  // share out several blocks.
  for (std::size_t bytes : {200u, 5000u, 60000u, 3u << 20}) {
    SCOPED_TRACE(bytes);
    expectdryrunisrun(randomdrawing(rng, bytes), {"/h1", "/s\x95\x5CX"});
  }
}

// The texts of the report: under a UTF-8 locale in UTF-8, on a terminal
// and redirected alike (a pager reads the pipe); otherwise as their
// Shift-JIS bytes.
// Longer than 40 characters, cut with "..."; control bytes shown, never
// sent to the terminal.
TEST(DryRun, ShowsTextsInTheLocaleOnATerminal) {
  if (e2e::windows()) GTEST_SKIP() << "a POSIX terminal and locale";
  // The old text: hiragana a (82 A0, U+3042 E3 81 82), an escape, then 45
  // x's, 47 characters in all.
  const std::string old = "\x82\xA0\x1B" + std::string(45, 'x');
  const std::string input = kHeader + "ch 100 50 8 0 \"" + old + "\r\n";
  const std::string rest = "\\x1B" + std::string(38, 'x') + "...\" -> \"";
  const std::string sjis = "\"\x82\xA0" + rest + "\x82\xA0\"";
  struct Case {
    const char* locale;
    bool terminal;
    std::string shown;  // the report's texts, from the first one's start
  } cases[] = {
      {"C.UTF-8", true, "\"\xE3\x81\x82" + rest + "\xE3\x81\x82\""},
      {"C", true, sjis},
      {"C.UTF-8", false, "\"\xE3\x81\x82" + rest + "\xE3\x81\x82\""},
      {"ja_JP.UTF-8", false, "\"\xE3\x81\x82" + rest + "\xE3\x81\x82\""},
      {"C", false, sjis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.terminal ? ", terminal" : ", pipe"));
    Workdir dir;
    dir.write(kExchange, input);
    Result r;
    const e2e::RunOptions env{.env = {{"LC_ALL", c.locale}}};
    try {
      r = c.terminal ? dir.runterminal({"-n", "/s\x82\xA0"}, env) : dir.run({"-n", "/s\x82\xA0"}, env);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no pseudo-terminal on this machine: " << e.what();
    }
    EXPECT_EQ(r.status, 0);
    const std::size_t at = r.out.find('"');
    ASSERT_NE(at, std::string::npos) << e2e::escaped(r.out);
    EXPECT_EQ(e2e::escaped(r.out.substr(at, r.out.find('\n') - at)), e2e::escaped(c.shown));
    EXPECT_TRUE(e2e::samefiles({{kExchange, input}}, dir.files()));
  }
}

// ---------------------------------------------------------------------------
// Inputs that may be no exchange file: each gets its word, once; the
// rewrite is what it always was. A Ctrl-Z as the last byte, as DOS editors
// wrote one, drops nothing and gets none.
TEST(StrangeInput, GetsOneWordEach) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string input;
    std::string word;   // the one line on standard error, or "" for none
    std::string after;  // the drawing afterwards, or "" where not checked here
  } cases[] = {
      {"CtrlZInside", kDrawing + "\x1A" "ch 1 2 3 4 \"Z\r\n",
       "quornel: jwc_temp.txt: a Ctrl-Z at byte " + std::to_string(kDrawing.size()) +
           " ends the drawing; what follows it is dropped\n",
       rewritten("9.700000e+01", "ABCDE")},
      {"CtrlZLast", kDrawing + "\x1A", "", rewritten("9.700000e+01", "ABCDE")},
      {"NoTextRecord", kHeader + "1 2 3 4\r\n",
       "quornel: jwc_temp.txt: no text record: nothing to rewrite\n",
       "hd\r\n" + kHeader + "1  2 3 4\r\n\r\nlg0\r\nly0\r\n"},
      {"NoSharpLine", "ch 1 2 3 4 \"A\r\n",
       "quornel: jwc_temp.txt: no '#' line: this may not be an exchange file\n", ""},
      {"NulBytes", kHeader + "\0\0"s + "ch 100 50 8 0 \"ABC\r\n",
       "quornel: jwc_temp.txt: NUL bytes in its first kilobyte: this may not be an exchange file\n",
       ""},
  };
  for (const Case& c : cases) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dry ? " (dry run)" : ""));
      Workdir dir;
      dir.write(kExchange, c.input);
      std::vector<std::string> args = {"/sABCDE", "/h1"};
      if (dry) args.push_back("-n");
      Result r = dir.run(args);
      EXPECT_EQ(r.status, 0);
      if (!dry) {
        EXPECT_TRUE(e2e::samebytes(banner(), r.out));
      }
      if (c.word.empty()) {
        if (!e2e::windows()) {
          EXPECT_EQ(e2e::escaped(r.err), "");
        }
        continue;
      }
      const std::size_t at = r.err.find(lines(c.word));
      EXPECT_NE(at, std::string::npos) << e2e::escaped(r.err);
      if (at != std::string::npos) {
        EXPECT_EQ(r.err.find(lines(c.word), at + 1), std::string::npos) << e2e::escaped(r.err);
      }
      const std::string want = dry || c.after.empty() ? (dry ? c.input : "") : c.after;
      if (!want.empty()) {
        EXPECT_TRUE(e2e::samefiles({{kExchange, want}}, dir.files()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A /s text with a Ctrl-Z, a line feed or a carriage return: the drawing
// it gives reads back whole, every record after the first text included.
// Before, a Ctrl-Z in every text cut the drawing short for its next reader
// and a line feed let the text inject records.
TEST(ControlBytesInText, TheDrawingReadsBackWhole) {
  if (e2e::windows()) GTEST_SKIP() << "control bytes do not pass through Wine's command line";
  const std::string input = kHeader + "ch 100 50 8 0 \"ABC\r\n1 2 3 4\r\ncv 1 2 3 4 \"X\r\n" +
                            "lg0\r\nct 5 6 7 8 \"YY\r\n9 9 9 9\r\n";
  // What a run writes with the text given, and the summary of a dry run
  // over that drawing.
  struct Read {
    std::string drawing, summary;
  };
  auto runwith = [&](const std::string& arg) {
    Workdir dir;
    dir.write(kExchange, input);
    Result r = dir.run({arg, "/h1"});
    EXPECT_EQ(r.status, 0);
    Read got{dir.files()[kExchange], ""};
    const std::string out = dir.run({"-n", "/sZ"}).out;
    got.summary = out.substr(out.rfind("text record") - 2);
    return got;
  };
  // Each control byte is one blank: the same length, so the same anchors.
  for (auto [text, blanks] : {std::pair{"/sA\x1A\x1A" "B", "/sA  B"}, {"/sA\nlg5B", "/sA lg5B"},
                              {"/sA\r\rB", "/sA  B"}, {"/sA\r\nB", "/sA  B"}}) {
    SCOPED_TRACE(e2e::escaped(text));
    const Read got = runwith(text), want = runwith(blanks);
    EXPECT_TRUE(e2e::samebytes(want.drawing, got.drawing));
    // The next reading of the drawing finds every record.
    EXPECT_EQ(got.summary.rfind("3 text records, ", 0), 0u) << e2e::escaped(got.summary);
    EXPECT_EQ(got.summary, want.summary);
  }
}

}  // namespace
