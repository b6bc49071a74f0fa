// End-to-end tests: the real command in a fresh directory, checked by its
// exit status, its standard output and every file it leaves, byte for byte.
//
// Every expected output here is worked out from the rules of the exchange
// format, not taken from a run. Text records use small numbers whose
// arithmetic is exact, so each derivation fits in a comment: with character
// width w, spacing d and scale s, a text of k bytes whose last character is
// l bytes wide is ((w + d) / 2 * k - d / 2 * l) * s long; mode 1 moves the
// anchor by z = (old - new) / old / 2 times the vector, mode 2 by
// z = (old - new) / old times the vector.
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace {

using e2e::banner;
using e2e::expectrun;
using e2e::Files;
using e2e::localtext;
using e2e::Result;
using e2e::samefiles;
using e2e::Workdir;

constexpr char kExchange[] = "jwc_temp.txt";
constexpr char kWork[] = "temp.txt";

// The header of most small drawings: every layer group has scale 1, every
// text style width 4 and spacing 2, so a text of k bytes whose last
// character is l bytes wide is 3k - l long.
const std::string kHeader =
    "hs 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\n"
    "hcw 4 4 4 4 4 4 4 4 4 4\r\n"
    "hcd 2 2 2 2 2 2 2 2 2 2\r\n"
    "lg0\r\nly0\r\ncn1\r\n#\r\n";

std::string drawing(const std::string& records) { return kHeader + records; }

// What the command makes of drawing(records): the "hd" line, the header as
// it was, the rewritten records, then the header's first lg and ly tokens.
std::string rewritten(const std::string& records) {
  return "hd\r\n" + kHeader + records + "lg0\r\nly0\r\n";
}

// The worked record: anchor (100, 50), vector (8, 0), old text ABC, whose
// length is 3 * 3 - 1 = 8. The replacement ABCDE is 3 * 5 - 1 = 14 long, so
// mode 1 gives z = -0.375 and the anchor (97, 50), mode 2 z = -0.75 and
// (94, 50).
const std::string kABC = "ch 100 50 8 0 \"ABC\r\n";

// The worked record as written, with its new x and its new text.
std::string worked(const std::string& x, const std::string& text) {
  return "ch " + x + " 5.000000e+01 8.000000e+00 0.000000e+00 \"" + text + "\r\n";
}

const std::string kAt100 = "1.000000e+02", kAt97 = "9.700000e+01", kAt94 = "9.400000e+01";

// Tables where only group 0 and style 1 are usable (scale 1, width 4,
// spacing 2); every other group has scale 0 and every other style width and
// spacing 0. Selecting any of those makes the old text 0 long, which
// leaves the anchor where it is, so the anchor shows which values a text
// record was measured with: 94 in mode 2 with group 0 and style 1, 100
// otherwise.
const std::string kOnlyFirst =
    "hs 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"
    "hcw 4 0 0 0 0 0 0 0 0 0\r\n"
    "hcd 2 0 0 0 0 0 0 0 0 0\r\n";

// Runs the command with `args` on a directory holding only the exchange
// file `input`, and checks that it ends with exit status 0, the banner
// alone on standard output, and the exchange file holding `want`.
// Standard error holds `line`: alone on POSIX, among Wine's own notes on
// Windows, where it ends in CR LF.
void expecterr(const Result& r, const std::string& line) {
  if (e2e::windows()) {
    std::string crlf;
    for (char c : line) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_NE(r.err.find(crlf), std::string::npos) << e2e::escaped(r.err);
  } else {
    EXPECT_EQ(e2e::escaped(r.err), e2e::escaped(line));
  }
}

// The warning of a run with no "/s" argument.
const std::string kNoText = "quornel: no /s given: every text becomes empty\n";

bool givestext(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.size() >= 2 && a[0] == '/' && (a[1] == 's' || a[1] == 'S')) return true;
  }
  return false;
}

// The words a run may have for an odd input (see StrangeInput below, which
// checks when each comes).
const char* const kInputWarnings[] = {
    "quornel: jwc_temp.txt: no '#' line: this may not be an exchange file",
    "quornel: jwc_temp.txt: no text record: nothing to rewrite",
    "quornel: jwc_temp.txt: NUL bytes in its first kilobyte: this may not be an exchange file",
};

// Standard error of a run with `args` that has nothing to say but the
// warning that no /s was given (when none was) and words about its input.
void expectonlyinputwarnings(const Result& r, const std::vector<std::string>& args) {
  if (e2e::windows()) return;  // Wine's own notes stand there too
  std::string rest = r.err;
  if (!givestext(args)) {
    EXPECT_EQ(rest.rfind(kNoText, 0), 0u) << e2e::escaped(r.err);
    if (rest.rfind(kNoText, 0) == 0) rest.erase(0, kNoText.size());
  }
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t nl = std::min(rest.find('\n', at), rest.size());
    const std::string line = rest.substr(at, nl - at);
    const bool known = std::find(std::begin(kInputWarnings), std::end(kInputWarnings), line) !=
                           std::end(kInputWarnings) ||
                       line.rfind("quornel: jwc_temp.txt: a Ctrl-Z at byte ", 0) == 0;
    EXPECT_TRUE(known) << e2e::escaped(line);
    at = nl + 1;
  }
}

// A run that rewrites `input` into `want`; standard error holds exactly
// `warnings`, or when none are given, nothing but the warnings of
// expectonlyinputwarnings().
void expectrewrite(const std::string& input, const std::vector<std::string>& args,
                   const std::string& want, const std::string& warnings = "") {
  Workdir dir;
  dir.write(kExchange, input);
  Result r = dir.run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(e2e::samebytes(banner(), r.out));
  if (warnings.empty()) {
    expectonlyinputwarnings(r, args);
  } else {
    expecterr(r, warnings);
  }
  EXPECT_TRUE(samefiles({{kExchange, want}}, dir.files()));
}

// ---------------------------------------------------------------------------
// Whole runs on the sample drawing, in each mode.
//
// tests/fixtures/drawing.txt has several layer groups and text styles,
// Shift-JIS in the header and in an old text, and CR LF line ends. Its
// header sets scales 1, 2, 0.5 for groups 0 to 2 and width/spacing 4/2,
// 2/2, 8/0 for styles 1 to 3; the header ends in group 0 with style 1.
// Its four text records and their lengths:
//   1. group 0, style 1, anchor (100, 50), vector (8, 0), old ABC:
//      (3k - l) * 1 = 8.
//   2. group 1, style 2, anchor (10, 20), vector (3, 4), old half-width ka,
//      then two two-byte characters whose trail byte is 0x5C (k 5, l 2):
//      (2k - l) * 2 = 16.
//   3. group 2, style 3, anchor (-4, 6), vector (0, -8), old AB:
//      4k * 0.5 = 4.
//   4. group 2, style 1, anchor (33.3, -7.5), vector (7, 1), old ABC:
//      (3k - l) * 0.5 = 4. 33.3 is held as the float 33.299999237060546875.
// The passed-through records keep their tabs and get an empty line after.
struct Golden {
  const char* name;
  const char* mode;
  std::string sjis, utf8;  // the replacement text
  const char* want;        // fixture with the expected exchange file
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class GoldenRun : public testing::TestWithParam<Golden> {};

TEST_P(GoldenRun, RewritesTheSampleDrawing) {
  const Golden& g = GetParam();
  expectrewrite(e2e::fixture("drawing.txt"), {g.mode, "/s" + localtext(g.sjis, g.utf8)},
                e2e::fixture(g.want));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GoldenRun,
    testing::Values(
        // Mode 0: every anchor stays; 33.3 prints as 3.330000e+01.
        Golden{"Start", "/h0", "ABCDE", "ABCDE", "drawing_h0.txt"},
        // Mode 1, ABCDE: new lengths 14, 18, 10, 7, so z = -0.375, -0.0625,
        // -0.75, -0.375 and the anchors (97, 50), (9.8125, 19.75), (-4, 12),
        // (30.674999237060546875, -7.875), which prints as 3.067500e+01.
        Golden{"Middle", "/h1", "ABCDE", "ABCDE", "drawing_h1.txt"},
        // Mode 2, two two-byte characters with trail byte 0x5C (k 4, l 2):
        // new lengths 10, 12, 8, 5, so z = -0.25, 0.25, -1, -0.25 and the
        // anchors (98, 50), (10.75, 21), (-4, 14), (31.549999237060546875,
        // -7.75), which prints as 3.155000e+01.
        Golden{"End", "/h2", "\x95\x5C\x83\x5C", "\xE8\xA1\xA8\xE3\x82\xBD",
               "drawing_h2.txt"}),
    [](const testing::TestParamInfo<Golden>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Input to output: one exchange file, one set of arguments, the file that
// must come back.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> args;
  std::string want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rewrite : public testing::TestWithParam<Case> {};

TEST_P(Rewrite, GivesTheExchangeFile) {
  const Case& c = GetParam();
  expectrewrite(c.input, c.args, c.want);
}

std::string casename(const testing::TestParamInfo<Case>& p) { return p.param.name; }

const std::vector<std::string> kEnd2 = {"/h2", "/sABCDE"};  // mode 2, replacement ABCDE

// File layout, sections and the text-mode layer.
INSTANTIATE_TEST_SUITE_P(
    Layout, Rewrite,
    testing::Values(
        Case{"HeaderOnly", "lg0\r\nly1\r\n#\r\n", {}, "hd\r\nlg0\r\nly1\r\n#\r\nlg0\r\nly1\r\n"},
        Case{"EmptyFile", "", {}, "hd\r\n#\r\n\r\n\r\n"},
        // Without a "#" line everything is header; the "#" line is added.
        Case{"NoSeparator", "lg0\r\nly1\r\nch 1 2 3 4 \"A\r\n", {"/sX"},
             "hd\r\nlg0\r\nly1\r\nch 1 2 3 4 \"A\r\n#\r\nlg0\r\nly1\r\n"},
        // No lg or ly token in the header: the two last lines are empty.
        Case{"NoLayerTokens", "jw 1\r\n#\r\nci 1\r\n", {}, "hd\r\njw 1\r\n#\r\nci  1\r\n\r\n\r\n\r\n"},
        // A bare LF reads as a line end and comes out as CR LF, a CR is
        // dropped wherever it stands, and Ctrl-Z ends the input.
        Case{"TextMode", "lg0\nly1\r\r\n#\nci 1\r2\n\x1A" "ci 3\r\n", {},
             "hd\r\nlg0\r\nly1\r\n#\r\nci  12\r\n\r\nlg0\r\nly1\r\n"},
        // Passed through: the whole first token, a blank, the rest of the
        // line with its white space and line end, then one more line end.
        // Prefix tests come first: ch2 and CH are no text records, while
        // the echo tokens stand alone on a line even when they share one.
        // A full-width blank (0x81 0x40) does not end a token.
        Case{"RecordKinds",
             drawing("ci 10 20 5\r\n-12.5 30 40 50\r\nch2 1 2\r\nCH 1 2 3 4 \"A\r\n"
                     "# 1\r\nAB\x81\x40" "CD\t1\r\nly5 lt2 lc3 pn4\r\nlyfoo\r\ncn\r\n"),
             {},
             rewritten("ci  10 20 5\r\n\r\n-12.5  30 40 50\r\n\r\nch2  1 2\r\n\r\n"
                       "CH  1 2 3 4 \"A\r\n\r\n#  1\r\n\r\nAB\x81\x40" "CD \t1\r\n\r\n"
                       "ly5\r\nlt2\r\nlc3\r\npn4\r\nlyfoo\r\ncn\r\n")},
        // Every text-record token, numbers across line ends and in every
        // form the syntax allows.
        Case{"TextRecordForms",
             drawing("ch 1 2 3 4 \"A\r\ncv 1 2 3 4 \"A\r\ncs 1 2 3 4 \"A\r\n"
                     "cr 1 2 3 4 \"A\r\nco 1 2 3 4 \"A\r\ncp +1.5e1 -2.5E-1 .5 5. \"A\r\n"
                     "ct\r\n1\r\n2\t3 4 \"A\r\n"),
             {"/sZ"},
             rewritten("ch 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n"
                       "cv 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n"
                       "cs 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n"
                       "cr 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n"
                       "co 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n"
                       "cp 1.500000e+01 -2.500000e-01 5.000000e-01 5.000000e+00 \"Z\r\n"
                       "ct 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"Z\r\n")}),
    casename);

// Numbers that do not parse. A failed read stores nothing and stops the
// four-number read; the byte that stopped it starts the old text.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Rewrite,
    testing::Values(
        Case{"FailedReads",
             drawing(
                 // Before the first text record all four numbers are 0. The
                 // lone sign is lost, so the old text is ABC again (8 long):
                 // z = -0.75 times the vector (0, 0) moves nothing.
                 "ch - \"ABC\r\n"
                 // (94, 50), and the four numbers to keep.
                 + kABC +
                 // Only x is read; R is `x "AB` and a line end, k 3, l 1,
                 // 8 long again: 7 - 0.75 * 8 = 1.
                 "ch 7 x \"AB\r\n"
                 // An exponent letter with no digit ends the number 1; R is
                 // `e 2 3 4 "ABCD` and a line end, 14 bytes, so k 11, l 1,
                 // 32 long: z = (32 - 14) / 32 = 0.5625 and x = 1 + 4.5.
                 "ch 1e 2 3 4 \"ABCD\r\n"),
             kEnd2,
             rewritten("ch 0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00 \"ABCDE\r\n" +
                       worked(kAt94, "ABCDE") + worked("1.000000e+00", "ABCDE") +
                       worked("5.500000e+00", "ABCDE"))},
        // Numbers beyond the float range are infinite, tiny ones zero with
        // their sign; they print the same on every platform.
        Case{"NonFiniteAndSignedZero", drawing("ch 1e39 -1e39 1e-50 -1e-50 \"ABC\r\n"),
             {"/sABCDE"},
             rewritten("ch inf -inf 0.000000e+00 -0.000000e+00 \"ABCDE\r\n")},
        // Mode 2 with the vector (inf, 0): z = -0.75, so x is
        // inf + -inf, the x87's default NaN, which has its sign set.
        Case{"NotANumber", drawing("ch 1e39 -1e39 1e39 0 \"ABC\r\n"), kEnd2,
             rewritten("ch -nan -inf inf 0.000000e+00 \"ABCDE\r\n")}),
    casename);

// Lines and tokens of any length are handled whole.
INSTANTIATE_TEST_SUITE_P(
    LongLines, Rewrite,
    testing::Values(
        // An old text of 87380 A and a two-byte character: k 87382, l 2, so
        // 3k - l = 262144, and past 65535 characters the last one is still
        // found. The replacement A is 2 long: z = 262142 / 262144, and the
        // vector (262144, 0) moves x by 262142.
        Case{"OldTextOver65535Characters",
             drawing("ch 0 0 262144 0 \"" + std::string(87380, 'A') + "\x8A\xBF\r\n"),
             {"/h2", "/sA"},
             rewritten("ch 2.621420e+05 0.000000e+00 2.621440e+05 0.000000e+00 \"A\r\n")},
        Case{"LongTokenAndRest",
             drawing(std::string(300, 'T') + " " + std::string(300, 'r') + "\r\n"),
             {},
             rewritten(std::string(300, 'T') + "  " + std::string(300, 'r') + "\r\n\r\n")},
        // 255 bytes and a "#": the line as a whole is not the separator.
        Case{"HeaderLineEndingInHash",
             std::string(255, 'x') + "#\r\nlg0\r\n#\r\nci 1\r\n",
             {},
             "hd\r\n" + std::string(255, 'x') + "#\r\nlg0\r\n#\r\nci  1\r\n\r\nlg0\r\n\r\n"},
        // The header's first lg and ly tokens come back whole.
        Case{"LongLayerTokens", "lg0_base\r\nlyMainLayer\r\n#\r\n", {},
             "hd\r\nlg0_base\r\nlyMainLayer\r\n#\r\nlg0_base\r\nlyMainLayer\r\n"}),
    casename);

// The last line of the file without a line end.
INSTANTIATE_TEST_SUITE_P(
    LastLine, Rewrite,
    testing::Values(
        // Measured as if the line end were there: ABC, so (94, 50).
        Case{"TextRecord", drawing("ch 100 50 8 0 \"ABC"), kEnd2,
             rewritten(worked(kAt94, "ABCDE"))},
        Case{"TextRecordBeforeCtrlZ", drawing("ch 100 50 8 0 \"ABC\x1A\r\nci 1\r\n"), kEnd2,
             rewritten(worked(kAt94, "ABCDE"))},
        // The token once, then a blank and a line end.
        Case{"LoneToken", drawing("ci 1\r\nzz"), {}, rewritten("ci  1\r\n\r\nzz \r\n")},
        Case{"PassedThroughLine", drawing("ci 10 20 5"), {}, rewritten("ci  10 20 5\r\n")},
        Case{"EchoToken", drawing("ly2"), {}, rewritten("ly2\r\n")},
        Case{"HeaderLine", "jw_data 7", {}, "hd\r\njw_data 7\r\n#\r\n\r\n\r\n"},
        Case{"Separator", "lg0\r\nly1\r\n#", {}, "hd\r\nlg0\r\nly1\r\n#\r\nlg0\r\nly1\r\n"}),
    casename);

// Which layer group and text style a text record is measured with.
INSTANTIATE_TEST_SUITE_P(
    Selection, Rewrite,
    testing::Values(
        // lg numbers are hexadecimal; a bare lg and "0x" alone are group 0.
        Case{"InRange",
             kOnlyFirst + "lg0\r\nly0\r\ncn1\r\n#\r\n" + "lgA\r\n" + kABC + "lg0x\r\n" + kABC +
                 "lg1\r\n" + kABC + "lg\r\n" + kABC + "cn2\r\n" + kABC + "cn1\r\n" + kABC,
             kEnd2,
             "hd\r\n" + kOnlyFirst + "lg0\r\nly0\r\ncn1\r\n#\r\n" + "lgA\r\n" +
                 worked(kAt100, "ABCDE") + "lg0x\r\n" + worked(kAt94, "ABCDE") + "lg1\r\n" +
                 worked(kAt100, "ABCDE") + "lg\r\n" + worked(kAt94, "ABCDE") + "cn2\r\n" +
                 worked(kAt100, "ABCDE") + "cn1\r\n" + worked(kAt94, "ABCDE") +
                 "lg0\r\nly0\r\n"},
        // Groups outside 0 to 15 and styles outside 1 to 10 (a bare cn is
        // style 0), values too large for an int among them, select nothing
        // and are still echoed.
        Case{"OutOfRange",
             kOnlyFirst + "lg0\r\nly0\r\ncn1\r\n#\r\n" +
                 "lg10\r\nlg-1\r\nlg100000001\r\ncn0\r\ncn11\r\ncn-1\r\ncn\r\ncn4294967298\r\n" +
                 kABC + "lg1\r\nlg10\r\n" + kABC + "lg0\r\ncn2\r\ncn11\r\n" + kABC,
             kEnd2,
             "hd\r\n" + kOnlyFirst + "lg0\r\nly0\r\ncn1\r\n#\r\n" +
                 "lg10\r\nlg-1\r\nlg100000001\r\ncn0\r\ncn11\r\ncn-1\r\ncn\r\ncn4294967298\r\n" +
                 worked(kAt94, "ABCDE") + "lg1\r\nlg10\r\n" + worked(kAt100, "ABCDE") +
                 "lg0\r\ncn2\r\ncn11\r\n" + worked(kAt100, "ABCDE") + "lg0\r\nly0\r\n"},
        // The header's first lg token is kept even when it selects nothing
        // (0x1F is group 31); cn1 then takes the scale of group 0.
        Case{"OutOfRangeInHeader", kOnlyFirst + "lg1F\r\nly0\r\ncn1\r\n#\r\n" + kABC, kEnd2,
             "hd\r\n" + kOnlyFirst + "lg1F\r\nly0\r\ncn1\r\n#\r\n" + worked(kAt94, "ABCDE") +
                 "lg1F\r\nly0\r\n"}),
    casename);

// An old text of length 0 gives no shift in modes 1 and 2.
const std::string kScale0 =
    "hs 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\nhcw 4 4 4 4 4 4 4 4 4 4\r\n"
    "hcd 2 2 2 2 2 2 2 2 2 2\r\ncn1\r\n#\r\n";
const std::string kWidth0 =
    "hs 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\nhcw 0 0 0 0 0 0 0 0 0 0\r\n"
    "hcd 2 2 2 2 2 2 2 2 2 2\r\ncn1\r\n#\r\n";

INSTANTIATE_TEST_SUITE_P(
    ZeroLength, Rewrite,
    testing::Values(
        // Scale 0: both lengths are 0.
        Case{"ScaleMiddle", kScale0 + kABC, {"/h1", "/sABCDE"},
             "hd\r\n" + kScale0 + worked(kAt100, "ABCDE") + "\r\n\r\n"},
        Case{"ScaleEnd", kScale0 + kABC, kEnd2,
             "hd\r\n" + kScale0 + worked(kAt100, "ABCDE") + "\r\n\r\n"},
        // Width 0 and one character: (0 + 2) / 2 * 1 - 2 / 2 * 1 = 0, while
        // the replacement is 1 * 5 - 1 = 4 long.
        Case{"OneCharacterOfWidth0", kWidth0 + "ch 100 50 8 0 \"A\r\n", kEnd2,
             "hd\r\n" + kWidth0 + worked(kAt100, "ABCDE") + "\r\n\r\n"}),
    casename);

// ---------------------------------------------------------------------------
// The command line, seen in the worked record.
struct Args {
  const char* name;
  std::vector<std::string> args;
  std::string x, text;  // the record's new x and its new text
  std::string warnings = "";  // standard error, when more than kNoText or nothing
};

void PrintTo(const Args& a, std::ostream* os) { *os << a.name; }

class CommandLine : public testing::TestWithParam<Args> {};

TEST_P(CommandLine, SetsTextAndMode) {
  const Args& a = GetParam();
  expectrewrite(drawing(kABC), a.args, rewritten(worked(a.x, a.text)), a.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        Args{"NoArguments", {}, kAt100, ""},
        // Mode numbers: truncated toward zero, low 16 bits, read from the
        // argument's 3rd to 12th byte.
        Args{"Mode1_9", {"/h1.9", "/sABCDE"}, kAt97, "ABCDE"},
        Args{"ModeMinus0_7", {"/h-0.7", "/sABCDE"}, kAt100, "ABCDE"},
        // A number that names no mode keeps its result and says which.
        Args{"ModeMinus1_5", {"/h-1.5", "/sABCDE"}, kAt100, "ABCDE",
             "quornel: /h-1.5: no such mode; texts keep their start (mode 0)\n"},
        Args{"Mode3", {"/h3", "/sABCDE"}, kAt100, "ABCDE",
             "quornel: /h3: no such mode; texts keep their start (mode 0)\n"},
        Args{"ModeNotANumber", {"/hx", "/sABCDE"}, kAt100, "ABCDE",
             "quornel: /hx: no such mode; texts keep their start (mode 0)\n"},
        Args{"Mode65538", {"/h65538", "/sABCDE"}, kAt94, "ABCDE",
             "quornel: /h65538: no such mode; texts keep their end (mode 2)\n"},
        Args{"ModeMinus65534", {"/h-65534", "/sABCDE"}, kAt94, "ABCDE",
             "quornel: /h-65534: no such mode; texts keep their end (mode 2)\n"},
        Args{"ModeLeadingBlank", {"/h 2", "/sABCDE"}, kAt94, "ABCDE"},
        Args{"ModeWithTrailingText", {"/h+2e0x", "/sABCDE"}, kAt94, "ABCDE"},
        Args{"ModeExponentWithoutDigits", {"/h1e", "/sABCDE"}, kAt97, "ABCDE"},
        Args{"ModeDigitsPastTwelfthByte", {"/h0000000000002", "/sABCDE"}, kAt100, "ABCDE"},
        Args{"UpperCase", {"/H2", "/Sabcde"}, kAt94, "abcde"},
        // The leftmost of a repeated option decides; the others are named.
        Args{"LeftmostMode", {"/h2", "/h1", "/sABCDE"}, kAt94, "ABCDE",
             "quornel: ignoring '/h1': only the first /h counts\n"},
        Args{"LeftmostModeAgain", {"/h1", "/h2", "/sABCDE"}, kAt97, "ABCDE",
             "quornel: ignoring '/h2': only the first /h counts\n"},
        Args{"LeftmostText", {"/sABC", "/sXYZWV", "/h2"}, kAt100, "ABC",
             "quornel: ignoring '/sXYZWV': only the first /s counts\n"},
        Args{"OthersIgnored", {"/x2", "word", "/sABCDE", "/h2"}, kAt94, "ABCDE",
             "quornel: '/x2' is no option of quornel; it is ignored (options: /s, /h, -n, -b, "
             "--help)\nquornel: ignoring 'word'\n"},
        // One argument is one option: mode 2, empty text, which is 0 long,
        // so z = 1 and the anchor moves to the old text's end.
        Args{"ModeSwallowsRest", {"/h2/sXYZ"}, "1.080000e+02", ""},
        // "/s" alone gives the empty text: z = 8 / 8 / 2.
        Args{"EmptyTextMiddle", {"/s", "/h1"}, "1.040000e+02", ""}),
    [](const testing::TestParamInfo<Args>& p) { return std::string(p.param.name); });

// A text over 256 bytes is cut to 256, or to 255 where byte 256 would be a
// lead byte without its second byte, and a warning says so; a text of 256
// bytes is taken whole, even when it ends in a lone lead byte. The measure
// is of the text as cut, seen in mode 2 through the worked record.
struct Cut {
  const char* name;
  std::string sjis, utf8;  // the text after "/s"
  std::string x, text;     // the record's new x and its new text
  const char* warning;     // the line on standard error, or "" for none
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class TextCut : public testing::TestWithParam<Cut> {};

TEST_P(TextCut, KeepsWholeCharacters) {
  const Cut& c = GetParam();
  if (e2e::windows() && c.utf8.empty()) {
    GTEST_SKIP() << "a lone lead byte has no UTF-8 form to pass through Wine";
  }
  Workdir dir;
  dir.write(kExchange, drawing(kABC));
  Result r = dir.run({"/h2", "/s" + localtext(c.sjis, c.utf8)});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(e2e::samebytes(banner(), r.out));
  expecterr(r, c.warning);
  EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(c.x, c.text))}}, dir.files()));
}

const std::string kA255(255, 'A');

// The warning for a text that ends in a lead byte without its second byte.
const char* const kLoneLead =
    "quornel: /s: the text ends in the first byte of a two-byte Shift-JIS character\n";

INSTANTIATE_TEST_SUITE_P(
    Replacement, TextCut,
    testing::Values(
        // 256 bytes: 3 * 256 - 1 = 767 long, z = (8 - 767) / 8 = -94.875,
        // so x = 100 - 759.
        Cut{"AsciiOver256", std::string(300, 'A'), std::string(300, 'A'), "-6.590000e+02",
            std::string(256, 'A'),
            "quornel: /s: the text is 300 bytes long; cut to 256 bytes\n"},
        // 255 A and a two-byte character across the cut: 255 bytes are
        // kept, 3 * 255 - 1 = 764 long, z = -94.5, x = 100 - 756.
        Cut{"TwoByteCharacterAcrossTheCut", kA255 + "\x8A\xBF", kA255 + "\xE6\xBC\xA2",
            "-6.560000e+02", kA255,
            "quornel: /s: the text is 257 bytes long; cut to 255 bytes\n"},
        // 256 bytes ending in a lone lead byte, kept whole, with a warning.
        // The measure does not count the lone byte as a character, so the
        // last "character" is the A before it with the lead byte:
        // 3 * 256 - 2 = 766 long, z = -94.75, x = 100 - 758.
        Cut{"LoneLeadByteAt256Kept", kA255 + "\x8A", "", "-6.580000e+02", kA255 + "\x8A",
            kLoneLead}),
    [](const testing::TestParamInfo<Cut>& p) { return std::string(p.param.name); });

// The line end of the lines people read: CR LF on Windows.
std::string eol() { return e2e::windows() ? "\r\n" : "\n"; }

// True when every line of `s` ends in eol() and nothing follows the last.
bool endsinlines(const std::string& s) {
  for (std::size_t at = 0; (at = s.find('\n', at)) != std::string::npos; ++at) {
    if (e2e::windows() && (at == 0 || s[at - 1] != '\r')) return false;
  }
  return !s.empty() && s.back() == '\n';
}

// "/?", "/help" in any case, "-h" and "--help" print the usage,
// "--version" the version; each exits 0 and touches no file, wherever it
// stands. The leftmost of them decides. The help names every option, the
// environment, the exit statuses and the full documentation (the manual
// page; on Windows README.txt, and no POSIX locale variables); the
// version, its copyright and its licence.
TEST(Help, PrintsUsageOrVersionAndTouchesNothing) {
  const std::string version = "quornel " QUORNEL_VERSION + eol() +
                              "Copyright (C) 2026 the Quornel developers" + eol();
  struct Call {
    std::vector<std::string> args;
    bool usage;  // else the version
  } calls[] = {
      {{"/?"}, true},        {{"--help"}, true},           {{"-h"}, true},
      {{"/sABC", "/?", "/h2"}, true},                       {{"/h1", "--help"}, true},
      {{"-h", "/sABC"}, true}, {{"--version"}, false},     {{"/sABC", "--version", "/h2"}, false},
      {{"--version", "-h"}, false},                         {{"-h", "--version"}, true},
      {{"-n", "--help"}, true}, {{"--version", "--dry-run"}, false},
      {{"/help"}, true},       {{"/HELP", "/sABC"}, true},  {{"/h2", "/Help"}, true},
      {{"-b", "/?"}, true},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
    for (bool exchange : {true, false}) {
      Workdir dir;
      if (exchange) dir.write(kExchange, drawing(kABC));
      Files before = dir.files();
      Result r = dir.run(c.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(endsinlines(r.out)) << e2e::escaped(r.out);
      if (c.usage) {
        EXPECT_EQ(r.out.rfind("Usage: quornel ", 0), 0u) << e2e::escaped(r.out);
        for (const char* word : {"/s<text>", "/h<mode>", "-n, --dry-run", "-b, --backup",
                                 "/?, -h, --help", "/help", "--version", "QUORNEL_THREADS",
                                 "QUORNEL_WAIT", "SIMPLE_BACKUP_SUFFIX", "0 replaced", "1 a file",
                                 "2 a usage", "255 jwc_temp.txt"}) {
          EXPECT_NE(r.out.find(word), std::string::npos) << word << " in " << e2e::escaped(r.out);
        }
        // The first lines say what cannot be undone and what helps.
        const std::string top = r.out.substr(0, r.out.find(eol() + eol()));
        for (const char* word : {"undone", "-n", "-b", "jwc_temp.txt~", "Without /s"}) {
          EXPECT_NE(top.find(word), std::string::npos) << word << " in " << e2e::escaped(top);
        }
        for (const char* word : {"LC_ALL", "LC_CTYPE", ", LANG", "man quornel", "README.txt"}) {
          const bool posixword = std::string_view(word) != "README.txt";
          EXPECT_EQ(r.out.find(word) != std::string::npos, posixword != e2e::windows())
              << word << " in " << e2e::escaped(r.out);
        }
        EXPECT_EQ(r.out.find("File not"), std::string::npos) << e2e::escaped(r.out);
      } else {
        EXPECT_EQ(r.out.rfind(version, 0), 0u) << e2e::escaped(r.out);
        EXPECT_NE(r.out.find("MIT"), std::string::npos) << e2e::escaped(r.out);
      }
      if (!e2e::windows()) {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_TRUE(samefiles(before, dir.files()));
    }
  }
}

// ---------------------------------------------------------------------------
// POSIX: the locale. A terminal gets the banner in its encoding on a line
// of its own; a "/s" text typed under a UTF-8 locale reaches the drawing in
// Shift-JIS.

// The banner in UTF-8: the white star U+2606 is E2 98 86.
const std::string kStarsUtf8 = "\xE2\x98\x86\xE2\x98\x86\xE2\x98\x86";
const std::string kBannerUtf8 = "         " + kStarsUtf8 + "  Quornel  " + kStarsUtf8 + " \n";

TEST(Terminal, BannerInTheLocaleOnALineOfItsOwn) {
  if (e2e::windows()) GTEST_SKIP() << "a POSIX terminal and locale";
  struct Case {
    const char* locale;
    bool exchange;
    std::string out;
    int status;
  } cases[] = {
      {"C.UTF-8", true, kBannerUtf8, 0},
      {"C.UTF-8", false, kBannerUtf8 + "File not open\n", 1},
      // ASCII has no star: each is written as "*".
      {"C", true, "         ***  Quornel  *** \n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.exchange ? "" : ", no exchange file"));
    Workdir dir;
    if (c.exchange) dir.write(kExchange, drawing(kABC));
    Result r;
    try {
      r = dir.runterminal({"/h2", "/sABCDE"}, {.env = {{"LC_ALL", c.locale}}});
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no pseudo-terminal on this machine: " << e.what();
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(e2e::samebytes(c.out, r.out));  // no cursor movement either
    if (c.exchange) {
      EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(kAt94, "ABCDE"))}}, dir.files()));
    }
  }
  // Redirected, the bytes stay the host's, whatever the locale.
  Workdir dir;
  dir.write(kExchange, drawing(kABC));
  expectrun(dir.run({"/sABCDE"}, {.env = {{"LC_ALL", "C.UTF-8"}}}), 0, banner());
}

struct Local {
  const char* name;
  const char* locale;
  std::string arg;               // the text after "/s"
  std::string x, text;           // in mode 2: the record's new x and its new text
  std::string warning;           // standard error
};

void PrintTo(const Local& l, std::ostream* os) { *os << l.name; }

class LocaleText : public testing::TestWithParam<Local> {};

TEST_P(LocaleText, ReachesTheDrawingInShiftJis) {
  // The table is one of Linux locales; the Windows build reads its command
  // line in UTF-16 under any (e2e_windows_test.cc).
  if (e2e::windows()) GTEST_SKIP() << "a setting of the Linux locale only";
  const Local& l = GetParam();
  Workdir dir;
  dir.write(kExchange, drawing(kABC));
  Result r = dir.run({"/h2", "/s" + l.arg}, {.env = {{"LC_ALL", l.locale}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(e2e::samebytes(banner(), r.out));
  EXPECT_EQ(e2e::escaped(r.err), e2e::escaped(l.warning));
  EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(l.x, l.text))}}, dir.files()));
}

// "heya" (room) in UTF-8 and in Shift-JIS.
const std::string kHeyaUtf8 = "\xE9\x83\xA8\xE5\xB1\x8B", kHeyaSjis = "\x95\x94\x89\xAE";

// The word for a UTF-8 text under a locale that is not UTF-8.
const std::string kUtf8UnderC =
    "quornel: /s: the text is UTF-8, but the locale is not: its bytes go into the drawing as "
    "Shift-JIS as they are (for UTF-8, run quornel under LANG=C.UTF-8)\n";

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleText,
    testing::Values(
        // Measured after the conversion: 4 bytes, last character 2, so
        // 3 * 4 - 2 = 10 long, z = -0.25 and x = 98 (6 bytes of UTF-8
        // would have given 93).
        Local{"KanjiUnderUtf8", "C.UTF-8", kHeyaUtf8, "9.800000e+01", kHeyaSjis, ""},
        // U+1F600 has no Shift-JIS form: "A?", 3 * 2 - 1 = 5 long,
        // z = 0.375, x = 103.
        Local{"UnspellableUnderUtf8", "C.UTF-8", "A\xF0\x9F\x98\x80", "1.030000e+02", "A?",
              "quornel: /s: U+1F600 has no Shift-JIS form; written as ?\n"},
        // Shift-JIS is no UTF-8 and is taken as given.
        Local{"ShiftJisUnderUtf8", "C.UTF-8", kHeyaSjis, "9.800000e+01", kHeyaSjis, ""},
        // Under C the UTF-8 bytes are taken as given, with a word; as
        // Shift-JIS they are E9 83, A8, E5 B1 and a lone 8B: 3 characters,
        // the last one's tail 3 bytes, 3 * 6 - 3 = 15 long, z = -0.875,
        // x = 93. The lone lead byte at the end is named.
        Local{"Utf8UnderC", "C", kHeyaUtf8, "9.300000e+01", kHeyaUtf8, kUtf8UnderC + kLoneLead},
        // A locale that is not installed but names UTF-8 is read as UTF-8
        // (as the first case), whatever stands after an "@".
        Local{"Utf8NotInstalled", "xx_XX.UTF-8", kHeyaUtf8, "9.800000e+01", kHeyaSjis, ""},
        Local{"Utf8NotInstalledModifier", "ja_JP.utf8@bogus", kHeyaUtf8, "9.800000e+01",
              kHeyaSjis, ""},
        // One that names anything else is taken as it stands, with a word;
        // so is Shift-JIS (no lone byte at its end).
        Local{"OtherNotInstalled", "xx_XX.ISO-8859-15", kHeyaSjis, "9.800000e+01", kHeyaSjis,
              "quornel: /s: the locale xx_XX.ISO-8859-15 cannot be loaded here; the text is "
              "taken as it stands\n"},
        // ASCII is the same in every encoding: nothing to say.
        Local{"AsciiNotInstalled", "xx_XX.ISO-8859-15", "ABCDE", "9.400000e+01", "ABCDE", ""}),
    [](const testing::TestParamInfo<Local>& p) { return std::string(p.param.name); });

// The Windows build reads its command line in UTF-16 and writes the /s
// text in Shift-JIS whatever code page the system has: under en_US.UTF-8
// Wine gives the program code page 1252, which has no Japanese at all (the
// text came out as "???" when it was read in that code page). The same
// worked cases as above, from Wine's UTF-8 command line.
TEST(WindowsText, ShiftJisWhateverTheCodePage) {
  if (!e2e::windows()) GTEST_SKIP() << "the Windows build only (QUORNEL_PLATFORM=windows)";
  locale_t us = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
  if (us == nullptr) {
    GTEST_SKIP() << "the locale en_US.UTF-8 is not generated (tools/deps-windows.sh makes it)";
  }
  ::freelocale(us);
  const std::string unspelt = "quornel: /s: U+1F600 has no Shift-JIS form; written as ?\r\n";
  for (const char* lang : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
    for (const Local& l : {Local{"Kanji", lang, kHeyaUtf8, "9.800000e+01", kHeyaSjis, ""},
                           Local{"Unspellable", lang, "A\xF0\x9F\x98\x80", "1.030000e+02", "A?",
                                 unspelt}}) {
      SCOPED_TRACE(std::string(l.name) + " under " + lang);
      Workdir dir;
      dir.write(kExchange, drawing(kABC));
      Result r = dir.run({"/h2", "/s" + l.arg}, {.env = {{"LANG", lang}, {"LC_ALL", ""}}});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(e2e::samebytes(banner(), r.out));
      if (l.warning.empty()) {
        EXPECT_EQ(r.err.find("quornel: "), std::string::npos) << e2e::escaped(r.err);
      } else {
        EXPECT_NE(r.err.find(l.warning), std::string::npos) << e2e::escaped(r.err);
      }
      EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(l.x, l.text))}}, dir.files()));
    }
  }
}

// Under the C locale Wine converts the Unix command line as 7-bit ASCII,
// which drops each byte's high bit: 部屋 in UTF-8 (E9 83 A8 E5 B1 8B)
// arrives as "i", U+0003, "(", "e", "1", U+000B. No control character
// reaches the drawing from such a text: each becomes a blank, and the run
// says why.
TEST(WindowsText, ALostConversionPutsNoControlByteInTheDrawing) {
  if (!e2e::windows()) GTEST_SKIP() << "the Windows build only (QUORNEL_PLATFORM=windows)";
  Workdir dir;
  dir.write(kExchange, drawing(kABC));
  const Result r = dir.run({"/s" + kHeyaUtf8}, {.env = {{"LANG", "C"}, {"LC_ALL", ""}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(e2e::samebytes(banner(), r.out));
  EXPECT_NE(r.err.find("quornel: /s: the text holds control characters"), std::string::npos)
      << e2e::escaped(r.err);
  EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(kAt100, "i (e1 "))}}, dir.files()));
}

// A text typed in a Japanese locale reaches the drawing as the same bytes
// in each of them, natively and as the Windows program (which Wine hands
// its command line in UTF-16, converted from the same locale). The texts
// are written here in UTF-8 and typed in each locale's own encoding; one
// that the encoding cannot spell is not typed there. The characters whose
// readings the Shift-JIS tables disagree on come in both readings.
struct Typed {
  const char* what;
  std::string utf8, sjis;
  const char* warning;  // standard error, or ""
};

const Typed kTyped[] = {
    {"WaveDashFamily",
     "\xE3\x80\x9C\xEF\xBD\x9E\xE2\x80\x96\xE2\x88\xA5\xE2\x88\x92\xEF\xBC\x8D",
     "\x81\x60\x81\x60\x81\x61\x81\x61\x81\x7C\x81\x7C", ""},
    {"Signs", "\xC2\xA2\xEF\xBF\xA0\xC2\xA3\xEF\xBF\xA1\xC2\xAC\xEF\xBF\xA2",
     "\x81\x91\x81\x91\x81\x92\x81\x92\x81\xCA\x81\xCA", ""},
    {"Dashes", "\xE2\x80\x95\xE2\x80\x94", "\x81\x5C\x81\x5C", ""},
    {"YenAndOverline", "\xC2\xA5" "1\xE2\x80\xBE", "\x5C" "1\x7E", ""},
    {"KanjiAndKana", "\xE9\x83\xA8\xE5\xB1\x8B\xE3\x82\xA2\xE3\x81\x82\xEF\xBD\xB1",
     "\x95\x94\x89\xAE\x83\x41\x82\xA0\xB1", ""},
    {"Emoji", "A\xF0\x9F\x98\x80", "A?", "U+1F600"},
};

struct TypedLocale {
  const char* locale;
  const char* encoding;  // iconv's name of its encoding
};

const TypedLocale kTypedLocales[] = {{"ja_JP.UTF-8", "UTF-8"}, {"ja_JP.EUC-JP", "EUC-JP"}};

TEST(TypedText, GivesTheSameDrawingInEveryJapaneseLocale) {
  for (const TypedLocale& l : kTypedLocales) {
    if (!e2e::haslocale(l.locale)) {
      if (std::getenv("CI") != nullptr) FAIL() << "the locale " << l.locale << " is not installed";
      std::cerr << "skipped: the locale " << l.locale << " is not installed (tools/deps.sh)\n";
      continue;
    }
    for (const Typed& t : kTyped) {
      const std::optional<std::string> typed = e2e::recode(t.utf8, "UTF-8", l.encoding);
      if (!typed) continue;  // not a text this encoding can spell
      SCOPED_TRACE(std::string(t.what) + " under " + l.locale);
      Workdir dir;
      dir.write(kExchange, drawing(kABC));
      const Result r =
          dir.run({"/s" + *typed}, {.env = {{"LANG", l.locale}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(e2e::samebytes(banner(), r.out));
      if (*t.warning) {
        EXPECT_NE(r.err.find(t.warning), std::string::npos) << e2e::escaped(r.err);
      } else {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_TRUE(samefiles({{kExchange, rewritten(worked(kAt100, t.sjis))}}, dir.files()));
    }
  }
}

// A dry run's report is in the locale's encoding throughout, its words
// and the drawing's texts alike: the old text, Shift-JIS in the drawing,
// and the new one as typed. (The Windows program's report, redirected, is
// in its code page, 932 under ja_JP.UTF-8, as all its words are.)
TEST(TypedText, DryRunShowsTheTextsInTheLocalesEncoding) {
  // 部屋〜 in the drawing, 〜−¢ (each in the reading EUC-JP has) typed.
  const std::string oldutf8 = "\xE9\x83\xA8\xE5\xB1\x8B\xE3\x80\x9C";
  const std::string newutf8 = "\xE3\x80\x9C\xE2\x88\x92\xC2\xA2";
  const std::string oldsjis = "\x95\x94\x89\xAE\x81\x60", newsjis = "\x81\x60\x81\x7C\x81\x91";
  for (const TypedLocale& l : kTypedLocales) {
    if (e2e::windows() && std::string(l.encoding) != "UTF-8") continue;
    if (!e2e::haslocale(l.locale)) continue;  // said by the test above
    SCOPED_TRACE(l.locale);
    Workdir dir;
    dir.write(kExchange, drawing("ch 100 50 8 0 \"\x95\x94\x89\xAE\x81\x60\r\n"));
    const Result r = dir.run({"-n", "/s" + *e2e::recode(newutf8, "UTF-8", l.encoding)},
                             {.env = {{"LANG", l.locale}, {"LC_ALL", ""}, {"LC_CTYPE", ""},
                                      {"LC_MESSAGES", ""}, {"LANGUAGE", ""},
                                      {"QUORNEL_LANG", ""}}});
    EXPECT_EQ(r.status, 0) << e2e::escaped(r.err);
    if (e2e::windows()) {
      EXPECT_NE(r.out.find("\"" + oldsjis + "\" -> \"" + newsjis + "\""), std::string::npos)
          << e2e::escaped(r.out);
      EXPECT_NE(r.out.find("\x95\xB6\x8E\x9A\x97\xF1"), std::string::npos)  // 文字列
          << "the words are not Japanese: " << e2e::escaped(r.out);
      continue;
    }
    const std::optional<std::string> read = e2e::recode(r.out, l.encoding, "UTF-8");
    ASSERT_TRUE(read) << "not " << l.encoding << ": " << e2e::escaped(r.out);
    EXPECT_NE(read->find("\"" + oldutf8 + "\" -> \"" + newutf8 + "\""), std::string::npos)
        << *read;
    EXPECT_NE(read->find("\xE6\x96\x87\xE5\xAD\x97\xE5\x88\x97"), std::string::npos)  // 文字列
        << "the words are not Japanese: " << *read;
  }
}

// -v: after a run that replaced the drawing, one line on standard error
// with the text records rewritten and the backup kept, by the name the run
// took; nothing more, and
// nothing at all without -v (every other case of this suite) or where the
// run failed (its reason says what happened).
TEST(Verbose, SaysWhatTheRunDid) {
  const std::string two = kABC + "pt 1 2\r\n" + kABC;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string records;  // the drawing's, or none for no drawing
    int status;
    std::string err;      // after "quornel: ", up to the line end
  } cases[] = {
      {"Two", {"-v", "/sX"}, two, 0, "2 text records rewritten; no backup kept"},
      {"One", {"/sX", "--verbose"}, kABC, 0, "1 text record rewritten; no backup kept"},
      {"None", {"-v", "/sX"}, "pt 1 2\r\n", 0, "0 text records rewritten; no backup kept"},
      {"Backup", {"-b", "-v", "/sX"}, two, 0,
       "2 text records rewritten; the drawing as it was is kept as jwc_temp.txt~"},
      // The name the run took: a numbered backup's own.
      {"NumberedBackup", {"--backup=numbered", "-v", "/sX"}, two, 0,
       "2 text records rewritten; the drawing as it was is kept as jwc_temp.txt.~1~"},
      {"BackupOfKindNone", {"--backup=none", "-v", "/sX"}, two, 0,
       "2 text records rewritten; no backup kept"},
      {"Failed", {"-v", "/sX"}, "", 1, "jwc_temp.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    if (!c.records.empty()) dir.write(kExchange, drawing(c.records));
    const Result r = dir.run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(e2e::samebytes(banner() + (c.status == 0 ? "" : "File not open\n"), r.out));
    const std::string end = e2e::windows() ? "\r\n" : "\n";
    std::string err = r.err;
    // The drawing without text records is worth its own word, before.
    const std::string notext = "quornel: jwc_temp.txt: no text record: nothing to rewrite" + end;
    if (err.rfind(notext, 0) == 0) err.erase(0, notext.size());
    if (c.status == 0 || !e2e::windows()) {  // Windows says its own reasons
      EXPECT_EQ(e2e::escaped(err), e2e::escaped("quornel: " + c.err + end));
    }
  }
}

// ---------------------------------------------------------------------------
// Failures: the exchange file is either replaced whole or left exactly as
// it was; standard output holds the banner and one message for the host,
// and standard error one line with the file and the system's reason for
// people, in the form other tools use.
struct Failing {
  const char* name;
  std::function<void(const Workdir&)> setup;  // besides the sample drawing, if kept
  bool drawing;          // the directory starts with the sample as jwc_temp.txt
  int status;
  const char* message;   // after the banner
  const char* reason;    // the line on standard error after "quornel: " (POSIX words)
  const char* who;       // the name the line starts with, on every platform
  e2e::RunOptions opts;
  const char* posixonly; // why the case cannot be arranged under Windows, or null
};

void PrintTo(const Failing& f, std::ostream* os) { *os << f.name; }

class Failure : public testing::TestWithParam<Failing> {};

// The directory ends as it began, but for the complete "temp.txt" that a
// failed replacement leaves beside the drawing.
TEST_P(Failure, SaysWhatAndWhyAndKeepsTheDrawing) {
  const Failing& f = GetParam();
  if (e2e::windows() && f.posixonly) GTEST_SKIP() << f.posixonly;
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  if (f.drawing) dir.write(kExchange, input);
  if (f.setup) f.setup(dir);
  Files before = dir.files();
  Result r = dir.run({"/h1", "/sABCDE"}, f.opts);

  EXPECT_EQ(r.status, f.status);
  EXPECT_TRUE(e2e::samebytes(banner() + f.message, r.out)) << "standard output";
  if (e2e::windows()) {
    // The system's own words differ (and Wine adds notes of its own): the
    // line must be there, with its file, whatever the words.
    EXPECT_NE(r.err.find(std::string("quornel: ") + f.who), std::string::npos)
        << e2e::escaped(r.err);
  } else {
    EXPECT_EQ(r.err, std::string("quornel: ") + f.reason + "\n");
  }
  if (f.status == 255) before[kWork] = e2e::fixture("drawing_h1.txt");  // kept whole
  EXPECT_TRUE(samefiles(before, dir.files()));
}

// A drawing whose rewrite is about 250 kB: a size limit cuts it off at once,
// part way through the first block, or after whole blocks went out.
std::string bigdrawing() {
  std::string records;
  for (int i = 0; i < 4000; ++i) records += kABC;
  return drawing(records);
}

e2e::RunOptions sizelimit(long long bytes) {
  e2e::RunOptions o;
  o.fsizelimit = bytes;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Failure,
    testing::Values(
        Failing{"NoExchangeFile", nullptr, false, 1, "File not open\n",
                "jwc_temp.txt: No such file or directory", "jwc_temp.txt", {}, nullptr},
        Failing{"ExchangeFileIsADirectory",
                [](const Workdir& d) { d.mkdir(kExchange); }, false, 1, "File not open\n",
                "jwc_temp.txt: Is a directory", "jwc_temp.txt", {}, nullptr},
        Failing{"WorkFileCannotBeCreated", [](const Workdir& d) { d.mkdir(kWork); }, true, 1,
                "File not open\n", "temp.txt: Is a directory", "temp.txt", {}, nullptr},
        // jwc_temp.txt a symbolic link to "temp.txt", the drawing's only
        // name, which neither a failed nor a good replacement may take.
        Failing{"WorkNameIsTheDrawingsOnlyName",
                [](const Workdir& d) {
                  std::filesystem::rename(d.path() + "/" + kExchange, d.path() + "/" + kWork);
                  std::filesystem::create_symlink(kWork, d.path() + "/" + kExchange);
                },
                true, 1, "File not open\n",
                "temp.txt: holds the drawing itself, which jwc_temp.txt links to", "temp.txt", {},
                nullptr},
        Failing{"SizeLimitAtOnce", nullptr, true, 1, "File not written\n",
                "work file: File too large", "work file", sizelimit(0),
                "needs a POSIX file size limit"},
        Failing{"ReplaceFails", nullptr, true, 255, "File not replaced\n",
                "cannot replace jwc_temp.txt: Permission denied; the new drawing is in temp.txt",
                "cannot replace jwc_temp.txt", {.env = {{"LD_PRELOAD", QUORNEL_FAILRENAME}}},
                "needs LD_PRELOAD"}),
    [](const testing::TestParamInfo<Failing>& p) { return std::string(p.param.name); });

// Root reads a file whatever its mode: under root the command runs as
// nobody (through setpriv), in a directory and on a drawing of nobody's.
TEST(FailureReason, UnreadableExchangeFile) {
  if (e2e::windows()) GTEST_SKIP() << "Wine maps no POSIX mode to a Windows access check here";
  Workdir dir;
  dir.write(kExchange, kHeader);
  e2e::RunOptions opts;
  if (::geteuid() == 0) {
    opts.as = quornel::testing::kAsNobody;
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) {
      GTEST_SKIP() << "root reads a file whatever its mode, and cannot drop to nobody here";
    }
    const std::string parent = std::filesystem::path(dir.path()).parent_path().string();
    ASSERT_EQ(::chmod(parent.c_str(), 0711), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((dir.path() + "/" + kExchange).c_str(), 65534, 65534), 0);
  }
  std::filesystem::permissions(dir.path() + "/" + kExchange, std::filesystem::perms::none);
  Result r = dir.run({"/sABC"}, opts);
  std::filesystem::permissions(dir.path() + "/" + kExchange, std::filesystem::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", r.out));
  EXPECT_EQ(r.err, "quornel: jwc_temp.txt: Permission denied\n");
  EXPECT_TRUE(samefiles({{kExchange, kHeader}}, dir.files()));
}

// A write cut off part way, in the first block and after whole blocks.
TEST(FailureReason, SizeLimitPartWay) {
  if (e2e::windows()) GTEST_SKIP() << "needs a POSIX file size limit";
  const std::string input = bigdrawing();
  for (long long limit : {1000LL, 150000LL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Workdir dir;
    dir.write(kExchange, input);
    Result r = dir.run({"/h2", "/sABCDE"}, sizelimit(limit));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::samebytes(banner() + "File not written\n", r.out));
    EXPECT_EQ(r.err, "quornel: work file: File too large\n");
    EXPECT_TRUE(samefiles({{kExchange, input}}, dir.files()));
  }
}

#ifdef __linux__
// A disk that fills up part way through the rewrite: a small tmpfs mounted
// over the run's directory (root only; unmounted however the test ends).
// Unlike a file size limit, Wine can be given this one too. The mount is
// not private to this process: under Wine the files are opened by Wine's
// server, which must see the same disk.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, std::size_t bytes) : dir_(dir) {
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("quornel-e2e", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string dir_, why_;
  bool mounted_ = false;
};

// Room for the drawing and some 40 KiB more: its rewrite (about 250 kB)
// fails part way with the disk full, and temp.txt goes again.
TEST(FailureReason, DiskFullPartWay) {
  const std::string input = bigdrawing();
  Workdir dir;
  SmallDisk disk(dir.path(), (input.size() / 4096 + 10) * 4096);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  dir.write(kExchange, input);
  Result r = dir.run({"/h2", "/sABCDE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not written\n", r.out));
  if (e2e::windows()) {
    EXPECT_NE(r.err.find("quornel: work file: "), std::string::npos) << e2e::escaped(r.err);
  } else {
    EXPECT_EQ(r.err, "quornel: work file: No space left on device\n");
  }
  EXPECT_TRUE(samefiles({{kExchange, input}}, dir.files()));
}
#endif

#ifdef __linux__
// An immutable drawing (the file system's own flag, which even root must
// clear first) cannot be replaced. Natively nobody may write it, so the
// run refuses it at the open and touches nothing; the Windows build meets
// the failed rename, which can be arranged under Wine too, where LD_PRELOAD
// does not reach the program.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) { set(true); }
  ~Immutable() { set(false); }
  bool held() const { return held_; }

 private:
  void set(bool on) { held_ = e2e::setimmutable(path_, on) && on; }
  std::string path_;
  bool held_ = false;
};

TEST(FailureReason, ImmutableDrawingIsNotReplaced) {
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  dir.write(kExchange, input);
  Immutable lock(dir.path() + "/" + kExchange);
  if (!lock.held()) GTEST_SKIP() << "cannot make a file immutable here (needs root and ext4 or similar)";
  Result r = dir.run({"/h1", "/sABCDE"});
  if (e2e::windows()) {
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(e2e::samebytes(banner() + "File not replaced\n", r.out));
    EXPECT_NE(r.err.find("quornel: cannot replace jwc_temp.txt: "), std::string::npos) << r.err;
    EXPECT_TRUE(samefiles({{kExchange, input}, {kWork, e2e::fixture("drawing_h1.txt")}}, dir.files()));
    return;
  }
  // Nobody may write it: refused at the open, before anything is written.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", r.out));
  EXPECT_EQ(r.err, "quornel: jwc_temp.txt: Operation not permitted\n");
  EXPECT_TRUE(samefiles({{kExchange, input}}, dir.files()));
}
#endif

// A work file left over from an earlier run gives way to a new one.
TEST(StaleWorkFile, IsReplaced) {
  Workdir dir;
  dir.write(kExchange, e2e::fixture("drawing.txt"));
  dir.write(kWork, std::string(5000, 'z'));
  Result r = dir.run({"/h1", "/sABCDE"});
  expectrun(r, 0, banner());
  EXPECT_TRUE(samefiles({{kExchange, e2e::fixture("drawing_h1.txt")}}, dir.files()));
}

// A link planted under "temp.txt" that points out of the directory is
// never followed, neither while the run writes nor when the stale name
// goes after the replacement: the file it points to stays. (Old Windows
// builds removed it: DeleteFile follows such a link under Wine.)
TEST(StaleWorkFile, ALinkThereIsNeverFollowed) {
  quornel::testing::TempDir outside("quornel-e2e-outside");
  quornel::testing::writefile(outside / "third.txt", "someone else's file\r\n");
  Workdir dir;
  dir.write(kExchange, e2e::fixture("drawing.txt"));
  std::filesystem::create_symlink(outside / "third.txt", dir.path() + "/" + kWork);
  Result r = dir.run({"/h1", "/sABCDE"});
  expectrun(r, 0, banner());
  EXPECT_EQ(quornel::testing::readfile(outside / "third.txt"), "someone else's file\r\n");
  EXPECT_TRUE(samefiles({{kExchange, e2e::fixture("drawing_h1.txt")}}, dir.files()));
}

// A second name of the drawing under "temp.txt" goes as a name after the
// replacement, as any stale file there. Wine shows a POSIX symbolic link
// to a file as that file itself: the Windows build cannot tell such a
// "temp.txt" from the drawing's only name behind a jwc_temp.txt that
// links to it, and refuses it the same way, touching nothing.
TEST(StaleWorkFile, ASecondNameOfTheDrawingGoes) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    void (*plant)(const std::string& exchange, const std::string& work);
    bool windowsrefuses;
  } cases[] = {
      {"hard link", [](const std::string& e, const std::string& w) { fs::create_hard_link(e, w); },
       false},
      {"symbolic link",
       [](const std::string&, const std::string& w) { fs::create_symlink(kExchange, w); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kExchange, e2e::fixture("drawing.txt"));
    c.plant(dir.path() + "/" + kExchange, dir.path() + "/" + kWork);
    const Files before = dir.files();
    Result r = dir.run({"/h1", "/sABCDE"});
    if (e2e::windows() && c.windowsrefuses) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", r.out));
      EXPECT_NE(r.err.find("quornel: temp.txt: "), std::string::npos) << e2e::escaped(r.err);
      EXPECT_TRUE(samefiles(before, dir.files()));
      continue;
    }
    expectrun(r, 0, banner());
    EXPECT_TRUE(samefiles({{kExchange, e2e::fixture("drawing_h1.txt")}}, dir.files()));
  }
}

// Only the stale file that stood under "temp.txt" when the run started
// goes after the replacement: a "temp.txt" that another program put there
// while the run wrote is that program's, and stays.
TEST(StaleWorkFile, OneWrittenDuringTheRunStays) {
  if (e2e::windows()) GTEST_SKIP() << "needs LD_PRELOAD";
  Workdir dir;
  dir.write(kExchange, e2e::fixture("drawing.txt"));
  dir.write(kWork, "a stale temp.txt\r\n");
  dir.write("newer", "another program's temp.txt\r\n");
  Result r = dir.run({"/h1", "/sABCDE"}, {.env = {{"LD_PRELOAD", QUORNEL_SWAPDRAWING},
                                                  {"QUORNEL_SWAP_AT", "fsync"},
                                                  {"QUORNEL_SWAP_ONTO", kWork}}});
  expectrun(r, 0, banner());
  EXPECT_TRUE(samefiles({{kExchange, e2e::fixture("drawing_h1.txt")},
                         {kWork, "another program's temp.txt\r\n"}},
                        dir.files()));
}

// Two runs started together in one directory: the second waits for the
// first and rewrites what it left, so the drawing has been through both,
// in one order or the other, and both say so.
TEST(SecondRun, WaitsForTheFirstAndRewritesItsDrawing) {
  const std::string input = e2e::fixture("drawing.txt");
  const std::vector<std::string> a{"/h1", "/sABCDE"}, b{"/h2", "/sXY"};
  auto through = [](const std::string& drawing, const std::vector<std::string>& args) {
    Workdir ref;
    ref.write(kExchange, drawing);
    Result r = ref.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ref.files()[kExchange];
  };
  const std::string ab = through(through(input, a), b), ba = through(through(input, b), a);
  ASSERT_NE(ab, ba);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Workdir dir;
    dir.write(kExchange, input);
    Result ra, rb;
    std::thread first([&] { ra = dir.run(a); });
    std::thread second([&] { rb = dir.run(b); });
    first.join();
    second.join();
    expectrun(ra, 0, banner());
    expectrun(rb, 0, banner());
    Files now = dir.files();
    EXPECT_EQ(now.size(), 1u) << "a file besides the drawing was left";
    EXPECT_TRUE(now[kExchange] == ab || now[kExchange] == ba) << "the drawing missed a run";
  }
}

// ---------------------------------------------------------------------------
// A drawing large enough for the record pass to share out (about 350 kB,
// written by tests/fixtures/join.awk, which tells its layout): the style
// and the group change early in the first block, so the text records of
// every later stretch of it were rewritten with the wrong width or scale
// and must be written again at the join; they change back, and the style
// changes once more early in the second block. One thread gives the plain
// pass, which shares nothing out: every other count of threads must give
// its bytes. The plain pass is held to arithmetic done by hand, for these
// records (the first characters of the old record, its place among the
// text records, the new record):
//   ch 220 50 4 0 "ROOM 12   style 2: 27 long against 11 for "NEW", so the
//                            anchor moves by 16/27 of 4 to 222.3704
//   ch 485 51 4 0 "ABCDEFGH  group 1, scale 0: every length 0, stays at 485
//   ch 605 4 4 0 "AB         style 1 again: 5 against 8, to 605 - 2.4
//   ch 871 6 5 0 "(2 kana)   style 2 in the second block: 14 against 11,
//                            to 871 + 5 * 3/14 = 872.0714
TEST(Join, StyleAndGroupChangesReachLaterStretches) {
  const std::string input = e2e::fixture("join.txt");
  const auto rewrite = [&](const char* threads) {
    SCOPED_TRACE(std::string("QUORNEL_FORCETHREADS=") + threads);
    Workdir dir;
    dir.write(kExchange, input);
    Result r = dir.run({"/h2", "/sNEW"}, {.env = {{"QUORNEL_FORCETHREADS", threads}}});
    expectrun(r, 0, banner());
    Files now = dir.files();
    EXPECT_EQ(now.size(), 1u) << "a file besides the drawing was left";
    return now[kExchange];
  };
  const std::string plain = rewrite("1");
  for (const char* record : {
           "\r\nch 2.223704e+02 5.000000e+01 4.000000e+00 0.000000e+00 \"NEW\r\n",
           "\r\nch 4.850000e+02 5.100000e+01 4.000000e+00 0.000000e+00 \"NEW\r\n",
           "\r\nch 6.026000e+02 4.000000e+00 4.000000e+00 0.000000e+00 \"NEW\r\n",
           "\r\nch 8.720714e+02 6.000000e+00 5.000000e+00 0.000000e+00 \"NEW\r\n",
       }) {
    EXPECT_NE(plain.find(record), std::string::npos) << "missing: " << record;
  }
  // Left to the stretches alone, the texts come out wrong here from six
  // threads on (fewer find the right values in the lines before them):
  // every count up to eight is held to the plain bytes.
  for (const char* threads : {"2", "3", "4", "5", "6", "7", "8"}) {
    EXPECT_TRUE(e2e::samebytes(plain, rewrite(threads))) << "QUORNEL_FORCETHREADS=" << threads;
  }
}

}  // namespace
