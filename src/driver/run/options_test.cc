#include "driver/run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quornel");
  return parseoptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, ReplacementText) {
  struct Case {
    std::vector<const char*> args;
    std::string_view ss;
  } cases[] = {
      {{}, ""},
      {{"/s"}, ""},
      {{"/sABC"}, "ABC"},
      {{"/SABC"}, "ABC"},
      {{"/sABC", "/sXYZ"}, "ABC"},              // the leftmost decides
      {{"/s\x82\xA0\x83\x5C"}, "\x82\xA0\x83\x5C"},  // Shift-JIS byte for byte
      {{"/sA B"}, "A B"},
      {{"/x", "word", "s", "/"}, ""},           // not options
      {{"/\x82\xA0"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(parse(c.args).ss), escaped(c.ss));
  // The text comes whole; fitreplacement() cuts it, after any conversion.
  std::string longarg = "/s" + std::string(300, 'x');
  EXPECT_EQ(parse({longarg.c_str()}).ss, std::string(300, 'x'));
}

// The cut at 256 bytes walks the text from its start: a lead byte (0x81 to
// 0x9F, 0xE0 to 0xFC) takes the byte after it whatever that byte is, so
// the same byte 256 may end a character or split one.
std::string pairs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x82\xA0";  // hiragana a
  return s;
}

TEST(Options, CutKeepsWholeCharacters) {
  const std::string a254(254, 'A'), a255(255, 'A'), a256(256, 'A');
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  } cases[] = {
      {"short", "ABC", 3},
      {"empty", "", 0},
      {"256 ASCII", a256, 256},
      {"300 ASCII", std::string(300, 'A'), 256},
      {"two-byte character across the cut", a255 + "\x8A\xBF", 255},
      {"two-byte character ending at 256", a254 + "\x8A\xBF" + "B", 256},
      {"256 bytes ending in a lone lead byte, kept whole", a255 + "\x8A", 256},
      {"lead byte 0xFC across the cut", a255 + "\xFC\x40", 255},
      {"0xE0 across the cut", a255 + "\xE0\x40x", 255},
      // Bytes that are no lead byte stand alone: 0x80, 0xA0, half-width
      // katakana 0xA1 to 0xDF, 0xFD to 0xFF.
      {"one-byte characters", a255 + "\xB1\xB1", 256},
      {"0xFD", a255 + "\xFD\x40", 256},
      {"0x80", a255 + "\x80\x40", 256},
      // A lead byte before a non-trail byte still takes it: the pair
      // 0x81 "A" at 255 and 256 is kept, and one at 256 and 257 is not.
      {"broken pair inside", a254 + "\x81" "A" "BB", 256},
      {"broken pair across the cut", a255 + "\x81" "AB", 255},
      // The walk runs from the start: pairs from byte 1 end exactly at 256
      // (even when every byte is a lead byte), and one ASCII byte before
      // them moves the last pair across the cut.
      {"pairs from the start", pairs(130), 256},
      {"lead bytes only", std::string(258, '\x82'), 256},
      {"pairs after one byte", std::string("A").append(pairs(130)), 255},
  };
  for (const auto& c : cases) EXPECT_EQ(keptlength(c.text), c.kept) << c.name;
  EXPECT_EQ(fitreplacement(a255 + "\x8A\xBF"), a255);
  EXPECT_EQ(fitreplacement(a255 + "\x8A"), a255 + "\x8A");
}

// The walk from the start decides what is a lead byte: a byte that looks
// like one but is the second byte of a pair is not.
TEST(Options, EndsInLeadByte) {
  struct Case {
    const char* name;
    std::string text;
    bool lone;
  } cases[] = {
      {"empty", "", false},
      {"ASCII", "ABC", false},
      {"a whole pair", "A\x95\x94", false},
      {"a lone lead byte", "A\x95", true},
      {"only a lead byte", "\x81", true},
      {"0xFC, the last lead byte", "\xFC", true},
      {"half-width katakana is one byte", "\xB1", false},
      {"0xFD is no lead byte", "\xFD", false},
      // 0x81 0x81 is one pair; a third 0x81 stands alone.
      {"lead bytes paired", "\x81\x81", false},
      {"lead bytes, one left over", "\x81\x81\x81", true},
      {"a pair whose second byte looks like a lead byte", "\x95\x81", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsinleadbyte(c.text), c.lone) << c.name;
}

TEST(Options, AlignmentMode) {
  struct Case {
    std::vector<const char*> args;
    std::int16_t hii;
  } cases[] = {
      {{}, 0},           {{"/h"}, 0},        {{"/h1"}, 1},          {{"/H2"}, 2},
      {{"/h2", "/h1"}, 2},                    {{"/h1.9"}, 1},        {{"/h-0.7"}, 0},
      {{"/h-1.5"}, -1},  {{"/h3"}, 3},        {{"/hx"}, 0},          {{"/h65538"}, 2},
      {{"/h65537"}, 1},  {{"/h32768"}, -32768}, {{"/h 2"}, 2},       {{"/h2abc"}, 2},
      {{"/h1e1"}, 10},   {{"/h1e"}, 1},       {{"/h\x82\x51"}, 0},
      {{"/help", "/h2"}, 2},  {{"/HELP"}, 0},   {{"/helpme"}, 0},  // the help, not a mode
      {{"/h12345678901"}, 722},     // only bytes 3 to 12 count: 1234567890
      {{"/h1.2345e18"}, 16384},     // 12345 * 10^14 still fits 64 bits
      {{"/h9.3e18"}, 0},  {{"/h-9.3e18"}, 0},  // beyond a 64-bit integer
      {{"/hinf"}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args).hii, c.hii) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Options, HelpAndVersion) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
  } cases[] = {
      {{"/?"}, true, false},
      {{"-h"}, true, false},
      {{"/sA", "--help"}, true, false},
      {{"--version"}, false, true},
      {{"/h2", "--version", "/sA"}, false, true},
      {{"--version", "-h"}, false, true},  // the leftmost decides
      {{"-h", "--version"}, true, false},
      {{"/?x"}, false, false},
      // "/help" as a Windows user types it, in any case; never "/h" with
      // the mode "elp".
      {{"/help"}, true, false},
      {{"/HELP", "/h2"}, true, false},
      {{"/Help"}, true, false},
      {{"/helpme"}, false, false},
      {{"/hel"}, false, false},
      {{"-H"}, false, false},
      {{"--Version"}, false, false},
      {{"-v"}, false, false},
      {{"/sA"}, false, false},
  };
  for (const auto& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.help, c.help) << c.args[0];
    EXPECT_EQ(o.version, c.version) << c.args[0];
  }
}

// "-n" and "--dry-run" ask for the report, "-v" and "--verbose" for a line
// on what a run did; every other argument that starts with "-" is unknown,
// the leftmost of them named; the slash options and plain words never are.
TEST(Options, DryRunAndUnknownOptions) {
  struct Case {
    std::vector<const char*> args;
    bool dryrun;
    std::string_view unknown;
    bool verbose = false;
  } cases[] = {
      {{"-n"}, true, ""},
      {{"/sA", "--dry-run"}, true, ""},
      {{"--dryrun"}, false, "--dryrun"},
      {{"-h2", "/sX"}, false, "-h2"},    // a Unix habit for /h2
      {{"-x", "-y"}, false, "-x"},       // the leftmost is named
      {{"-"}, false, "-"},
      {{"-N"}, false, "-N"},
      {{"--help", "-q"}, false, "-q"},   // unknown even beside help
      {{"-v", "/sX"}, false, "", true},
      {{"--verbose", "-n"}, true, "", true},
      {{"-V"}, false, "-V"},
      {{"-vn"}, false, "-vn"},
      {{"/n", "n", "/-n"}, false, ""},   // ignored, not unknown
      {{"-nb"}, false, "-nb"},           // short options are not combined
      {{"-b", "--backup"}, false, ""},
  };
  for (const auto& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.dryrun, c.dryrun) << c.args[0];
    EXPECT_EQ(o.unknown, c.unknown) << c.args[0];
    EXPECT_EQ(o.verbose, c.verbose) << c.args[0];
  }
}

// "--backup=CONTROL" gives its word, the leftmost backup option deciding;
// the words are GNU's, and so are their abbreviations: a start that names
// one kind alone.
TEST(Options, BackupControls) {
  struct Case {
    std::vector<const char*> args;
    bool backup, hascontrol;
    std::string_view control;
  } cases[] = {
      {{"-b"}, true, false, ""},
      {{"--backup"}, true, false, ""},
      {{"--backup=numbered"}, true, true, "numbered"},
      {{"--backup="}, true, true, ""},
      {{"-b", "--backup=t"}, true, false, ""},
      {{"--backup=nil", "-b"}, true, true, "nil"},
      {{"--backupx"}, false, false, ""},
      {{"-b=t"}, false, false, ""},
  };
  for (const auto& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.backup, c.backup) << c.args[0];
    EXPECT_EQ(o.hascontrol, c.hascontrol) << c.args[0];
    EXPECT_EQ(o.control, c.control) << c.args[0];
    EXPECT_EQ(o.unknown.empty(), c.backup) << c.args[0];
  }
  using K = BackupKind;
  const std::pair<std::string_view, std::optional<K>> words[] = {
      {"none", K::kNone},         {"off", K::kNone},          {"no", K::kNone},
      {"o", K::kNone},            {"simple", K::kSimple},     {"never", K::kSimple},
      {"s", K::kSimple},          {"ne", K::kSimple},         {"numbered", K::kNumbered},
      {"t", K::kNumbered},        {"nu", K::kNumbered},       {"existing", K::kExisting},
      {"nil", K::kExisting},      {"e", K::kExisting},        {"ni", K::kExisting},
      {"n", std::nullopt},        {"", std::nullopt},         {"numberedx", std::nullopt},
      {"Simple", std::nullopt},   {"x", std::nullopt},
  };
  for (const auto& [word, kind] : words) EXPECT_EQ(backupkind(word), kind) << word;
}

// Every argument that does nothing is named; words after the "/s" that
// counts get the hint that the text must be one argument; no "/s" at all
// is said too.
TEST(Options, WarningsNameWhatIsIgnored) {
  using Lines = std::vector<std::string>;
  const std::string kNoText = "no /s given: every text becomes empty";
  auto kNoOption = [](const std::string& arg) {
    return "'" + arg + "' is no option of quornel; it is ignored (options: /s, /h, -n, -b, --help)";
  };
  struct Case {
    std::vector<const char*> args;
    Lines warnings;
  } cases[] = {
      {{"/sA", "/h1"}, {}},
      {{"/sA", "-n"}, {}},
      {{"/s"}, {}},
      {{}, {kNoText}},
      {{"/h2"}, {kNoText}},
      {{"/s", "ROOM", "101"},
       {"ignoring 'ROOM'", "ignoring '101'",
        "a text with blanks must be one argument, in quotes: \"/sROOM 101\""}},
      {{"/sROOM", "101", "/h1"},
       {"ignoring '101'", "a text with blanks must be one argument, in quotes: \"/sROOM 101\""}},
      // Words that do not follow the "/s": no hint.
      {{"word", "/sA"}, {"ignoring 'word'"}},
      {{"/sA", "/h1", "word"}, {"ignoring 'word'"}},
      {{"/sA", "/SB"}, {"ignoring '/SB': only the first /s counts"}},
      {{"/H1", "/h2", "/sA"}, {"ignoring '/h2': only the first /h counts"}},
      // Guesses at options are named as such, and end the words of a text.
      {{"/x", "ROOM"}, {kNoOption("/x"), "ignoring 'ROOM'", kNoText}},
      {{"/sX", "/n"}, {kNoOption("/n")}},
      {{"/sX", "/dry-run", "word"}, {kNoOption("/dry-run"), "ignoring 'word'"}},
      {{"/sROOM", "101", "/n"},
       {"ignoring '101'", kNoOption("/n"),
        "a text with blanks must be one argument, in quotes: \"/sROOM 101\""}},
      {{"/sA", "-b", "-n"}, {}},
      // A mode that is none: the result stays, and the warning names it.
      {{"/sA", "/h3"}, {"/h3: no such mode; texts keep their start (mode 0)"}},
      {{"/sA", "/h"}, {"/h: no such mode; texts keep their start (mode 0)"}},
      {{"/sA", "/H-1"}, {"/H-1: no such mode; texts keep their start (mode 0)"}},
      {{"/sA", "/h65538"}, {"/h65538: no such mode; texts keep their end (mode 2)"}},
      {{"/sA", "/h65537"}, {"/h65537: no such mode; texts keep their middle (mode 1)"}},
      {{"/sA", "/h1.9", "/h7"}, {"ignoring '/h7': only the first /h counts"}},
      {{"/sA", "/h-0.7"}, {}},
      {{"/sA", "/h 2"}, {}},
      // Control bytes are shown, not sent to the terminal.
      {{"/sA", "\x1B[2J\t"}, {"ignoring '\\x1B[2J\\x09'",
                              "a text with blanks must be one argument, in quotes: "
                              "\"/sA \\x1B[2J\\x09\""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args).warnings, c.warnings) << (c.args.empty() ? "" : c.args[0]);
  }
}

// Line feed, carriage return and Ctrl-Z become blanks, one byte for one;
// every other byte stays, the Shift-JIS pairs included.
TEST(Options, BlankControls) {
  EXPECT_EQ(escaped(blankcontrols("A\nB\rC\x1A" "D")), "A B C D");
  EXPECT_EQ(escaped(blankcontrols("\r\n")), "  ");
  EXPECT_EQ(escaped(blankcontrols("\x83\x5C\t\x1B")), escaped("\x83\x5C\t\x1B"));
  EXPECT_EQ(blankcontrols(""), "");
}

}  // namespace
}  // namespace quornel
