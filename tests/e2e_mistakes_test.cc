// End-to-end: the mistakes people make at the command line, and the ways
// back. Each mistake of the first table once emptied every text or mangled
// the drawing with exit status 0; each now has its outcome, checked by exit
// status, standard output, standard error and the drawing's bytes and
// modification time, at 1 and at 4 threads. Then the backup (-b) as a
// table, and the dry run that foresees a run's failures.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_harness.h"
#include "e2e_small.h"

namespace {

using e2e::banner;
using e2e::Files;
using e2e::Result;
using e2e::Workdir;

constexpr char kExchange[] = "jwc_temp.txt";
constexpr char kBackup[] = "jwc_temp.txt~";
constexpr char kLeftover[] = ".quornel-0123456789ab";  // a work file's name

using e2e::small::kDrawing;
using e2e::small::kHeader;
using e2e::small::lines;
using e2e::small::rewritten;
using e2e::small::summary;

const std::string k100 = "1.000000e+02", k97 = "9.700000e+01", k94 = "9.400000e+01";

// `s` as UTF-16 little-endian or big-endian, after its byte-order mark:
// what an editor that "saves as Unicode" makes of a drawing.
std::string utf16(const std::string& s, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : s) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

// The drawing is given an old modification time before each run, so that
// a run that leaves it alone shows it.
constexpr struct timespec kOld = {978307200, 0};  // 2001-01-01

void age(const std::string& path) {
  const struct timespec times[2] = {kOld, kOld};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat statof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool aged(const std::string& path) {
  const struct stat st = statof(path);
  return st.st_mtim.tv_sec == kOld.tv_sec && st.st_mtim.tv_nsec == kOld.tv_nsec;
}

bool contains(const std::string& err, const std::string& piece) {
  return err.find(lines(piece)) != std::string::npos;
}

const std::string kNoOption =
    "' is no option of quornel; it is ignored (options: /s, /h, -n, -b, --help)\n";
const std::string kHint = "a text with blanks must be one argument";

// "heya" (room) in UTF-8 and the hiragana a in Shift-JIS (82 A0) and in
// UTF-8 (U+3042, E3 81 82).
const std::string kHeyaUtf8 = "\xE9\x83\xA8\xE5\xB1\x8B";
const std::string kSjisA = "\x82\xA0", kUtf8A = "\xE3\x81\x82";

// ---------------------------------------------------------------------------
// The mistakes.

enum class Out { banner, help, exact, nothing };

struct Mistake {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string input;                // the drawing before
  int status;
  Out out;
  std::string stdoutbytes;          // for Out::exact (people's "\n") and after the banner
  std::vector<std::string> said;    // pieces of standard error, each there
  std::vector<std::string> unsaid;  // pieces of standard error that must not be there
  std::string after;                // the drawing afterwards; "" for the input, untouched
  const char* posixonly = nullptr;  // why Wine cannot run it, or none
  bool deadstdout = false;          // standard output a pipe with no reader
  bool closedstdout = false;        // standard output closed (>&-)
};

std::vector<Mistake> mistakes() {
  const std::string report =
      "line 8: ch (1.000000e+02, 5.000000e+01) -> (1.000000e+02, 5.000000e+01) \"ABC\" -> \"" +
      kUtf8A + "\"\n" + summary(rewritten(k100, kSjisA));
  const std::vector<std::pair<std::string, std::string>> underc = {
      {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C"}};
  return {
      // A Windows user asking for help: the help, nothing touched (it was
      // /h with the mode "elp", and every text emptied).
      {"SlashHelp", {"/help"}, {}, kDrawing, 0, Out::help, "", {}, {"/s"}, ""},
      {"SlashHelpInCapitals", {"/HELP", "/sX"}, {}, kDrawing, 0, Out::help, "", {}, {}, ""},
      {"SlashQuestionMark", {"/?"}, {}, kDrawing, 0, Out::help, "", {}, {}, ""},
      // Windows-style guesses at the dry run: still ignored, as every
      // other word, but named as no option, and no quoting hint.
      {"SlashN", {"/sX", "/n"}, {}, kDrawing, 0, Out::banner, "", {"quornel: '/n" + kNoOption},
       {kHint}, rewritten(k100, "X")},
      {"SlashDryRun", {"/sX", "/dry-run"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: '/dry-run" + kNoOption}, {kHint}, rewritten(k100, "X")},
      // Modes that are none: the result as ever, and a word that says it.
      {"Mode3", {"/sABCDE", "/h3"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: /h3: no such mode; texts keep their start (mode 0)\n"}, {}, rewritten(k100, "ABCDE")},
      {"ModeMinus1", {"/sABCDE", "/h-1"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: /h-1: no such mode; texts keep their start (mode 0)\n"}, {},
       rewritten(k100, "ABCDE")},
      {"ModeX", {"/sABCDE", "/hx"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: /hx: no such mode; texts keep their start (mode 0)\n"}, {}, rewritten(k100, "ABCDE")},
      {"ModeNone", {"/sABCDE", "/h"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: /h: no such mode; texts keep their start (mode 0)\n"}, {}, rewritten(k100, "ABCDE")},
      {"Mode65538", {"/sABCDE", "/h65538"}, {}, kDrawing, 0, Out::banner, "",
       {"quornel: /h65538: no such mode; texts keep their end (mode 2)\n"}, {},
       rewritten(k94, "ABCDE")},
      {"ModeOne", {"/sABCDE", "/h1"}, {}, kDrawing, 0, Out::banner, "", {}, {"mode"},
       rewritten(k97, "ABCDE")},
      // UTF-8 typed under the C locale: the bytes as given, as ever, and a
      // word with the way to have them converted.
      {"Utf8UnderC", {"/s" + kHeyaUtf8}, underc, kDrawing, 0, Out::banner, "",
       {"(for UTF-8, run quornel under LANG=C.UTF-8)\n"}, {}, rewritten(k100, kHeyaUtf8),
       "Windows takes its arguments in the ANSI code page"},
      // A drawing saved as UTF-16: refused as unreadable, untouched.
      {"Utf16LittleEndian", {"/sABCDE", "/h1"}, {}, utf16(kDrawing, true), 1, Out::banner,
       "File not read\n", {"quornel: jwc_temp.txt: it starts with a UTF-16 byte-order mark"}, {},
       ""},
      {"Utf16BigEndian", {"/sABCDE", "/h1"}, {}, utf16(kDrawing, false), 1, Out::banner,
       "File not read\n", {"nothing was changed\n"}, {"no '#' line"}, ""},
      {"Utf16DryRun", {"-n", "/sABCDE"}, {}, utf16(kDrawing, true), 1, Out::exact,
       "File not read\n", {"UTF-16 byte-order mark"}, {}, ""},
      // The report for a pager under ja_JP.UTF-8: in UTF-8, not in the
      // drawing's Shift-JIS.
      {"ReportToAPipeInUtf8", {"-n", "/s" + kSjisA}, {{"LC_ALL", "ja_JP.UTF-8"}}, kDrawing, 0,
       Out::exact, report, {}, {}, "", "Windows shows texts in its code page"},
      // A reader that went away (| head -1): a quiet end, exit 1.
      {"ReportToAClosedPipe", {"-n", "/sX"}, {}, kDrawing, 1, Out::nothing, "", {},
       {"write error", "Broken pipe"}, "", nullptr, true},
      {"HelpToAClosedPipe", {"--help"}, {}, kDrawing, 1, Out::nothing, "", {}, {"write error"}, "",
       nullptr, true},
      // No standard output at all (>&-): what was asked for is lost, which
      // is a write error, as coreutils' close_stdout makes it. The banner
      // and the host's line are not asked for: a run goes on as ever.
      {"HelpToAClosedOutput", {"--help"}, {}, kDrawing, 1, Out::nothing, "", {"quornel: write error: "},
       {}, "", nullptr, false, true},
      {"VersionToAClosedOutput", {"--version"}, {}, kDrawing, 1, Out::nothing, "",
       {"quornel: write error: "}, {}, "", nullptr, false, true},
      {"ReportToAClosedOutput", {"-n", "/sX"}, {}, kDrawing, 1, Out::nothing, "",
       {"quornel: write error: "}, {}, "", nullptr, false, true},
      {"RunWithAClosedOutput", {"/sX"}, {}, kDrawing, 0, Out::nothing, "", {}, {"write error"},
       rewritten(k100, "X"), nullptr, false, true},
      // Short options are not combined.
      {"CombinedShortOptions", {"-nb", "/sX"}, {}, kDrawing, 2, Out::nothing, "",
       {"quornel: unknown option '-nb'\n"}, {}, ""},
  };
}

TEST(Mistakes, HaveTheirOutcomeAndLoseNoDrawing) {
  for (const Mistake& m : mistakes()) {
    if (e2e::windows() && m.posixonly) continue;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(m.name) + ", QUORNEL_FORCETHREADS=" + threads);
      Workdir dir;
      dir.write(kExchange, m.input);
      const std::string path = dir.path() + "/" + kExchange;
      age(path);
      e2e::RunOptions opts{.env = m.env, .deadstdout = m.deadstdout,
                           .closedstdout = m.closedstdout};
      opts.env.emplace_back("QUORNEL_FORCETHREADS", threads);
      const Result r = dir.run(m.args, opts);
      EXPECT_EQ(r.status, m.status);
      switch (m.out) {
        case Out::banner:
          EXPECT_TRUE(e2e::samebytes(banner() + m.stdoutbytes, r.out));
          break;
        case Out::help:
          EXPECT_EQ(r.out.rfind("Usage: quornel ", 0), 0u) << e2e::escaped(r.out);
          break;
        case Out::exact:
          EXPECT_TRUE(e2e::samebytes(
              m.stdoutbytes.rfind("File not", 0) == 0 ? m.stdoutbytes : lines(m.stdoutbytes),
              r.out));
          break;
        case Out::nothing:
          EXPECT_EQ(e2e::escaped(r.out), "");
          break;
      }
      if (m.said.empty() && !e2e::windows()) {
        EXPECT_EQ(e2e::escaped(r.err), "");
      }
      for (const std::string& piece : m.said) {
        EXPECT_TRUE(contains(r.err, piece)) << piece << " in " << e2e::escaped(r.err);
      }
      for (const std::string& piece : m.unsaid) {
        EXPECT_FALSE(contains(r.err, piece)) << piece << " in " << e2e::escaped(r.err);
      }
      const bool untouched = m.after.empty();
      EXPECT_TRUE(e2e::samefiles({{kExchange, untouched ? m.input : m.after}}, dir.files()));
      if (untouched) {
        EXPECT_TRUE(aged(path)) << "the drawing was touched";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The backup. -b keeps the drawing as it was under jwc_temp.txt~, as a
// second link to the very file (its inode and its time), replacing an
// older backup as a name; a directory or a link there is refused before
// anything is written; a drawing that another file replaced during the run
// is kept as the backup no more than it is replaced.

struct BackupCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::function<void(const Workdir&)> setup;  // what stands beside the drawing
  int status;
  std::string out;     // standard output, whole (a dry run's with "\n" line ends)
  std::string said;    // a piece of standard error, or "" for nothing at all
  Files after;         // the whole directory afterwards
  const char* linked;  // the name that must be the old drawing's own file, or none
  const char* posixonly = nullptr;
};

const std::string kOlder = "an older backup\r\n";
const std::string kNewer = kHeader + "ch 1 2 3 4 \"NEWER\r\n";
const std::string kLater = "ch 5 6 7 8 \"LATER\r\n";  // what tests/backupfaults.cc appends

std::vector<BackupCase> backupcases(const std::string& outside) {
  const std::vector<std::string> run = {"/sABCDE", "/h1"};
  auto with = [&](std::vector<std::string> first) {
    first.insert(first.end(), run.begin(), run.end());
    return first;
  };
  const std::string fresh = rewritten(k97, "ABCDE");
  const std::string report =
      "line 8: ch (1.000000e+02, 5.000000e+01) -> (9.700000e+01, 5.000000e+01) \"ABC\" -> "
      "\"ABCDE\"\n" + summary(fresh);
  auto older = [](const Workdir& d) { d.write(kBackup, kOlder); };
  auto newer = [](const Workdir& d) {
    d.write(kBackup, kOlder);
    d.write("newer", kNewer);
  };
  auto leftover = [](const Workdir& d) { d.write(kLeftover, "half a drawing"); };
  const std::string swap = QUORNEL_SWAPDRAWING;
  const std::string changed =
      "quornel: jwc_temp.txt was replaced during the run and stays as it is; the new drawing is "
      "in temp.txt\n";
  const std::string altered =
      "quornel: jwc_temp.txt changed during the run (another program wrote to it) and stays as "
      "that program left it; the new drawing is in temp.txt\n";
  const std::string faultlib = QUORNEL_BACKUPFAULTS;
  auto faults = [faultlib](const char* at, const char* what) {
    return std::vector<std::pair<std::string, std::string>>{
        {"LD_PRELOAD", faultlib}, {"QUORNEL_FAULT_AT", at}, {"QUORNEL_FAULT_DO", what}};
  };
  auto nobackup = [](const std::string& why) {
    return "quornel: cannot keep the backup jwc_temp.txt~: " + why +
           "; jwc_temp.txt stays as it is, and the new drawing is in temp.txt\n";
  };
  return {
      {"WithoutBackup", run, {}, nullptr, 0, banner(), "", {{kExchange, fresh}}, nullptr},
      {"Backup", with({"-b"}), {}, nullptr, 0, banner(), "",
       {{kExchange, fresh}, {kBackup, kDrawing}}, kBackup},
      {"BackupLong", with({"--backup"}), {}, nullptr, 0, banner(), "",
       {{kExchange, fresh}, {kBackup, kDrawing}}, kBackup},
      {"OlderBackupReplaced", with({"-b"}), {}, older, 0, banner(), "",
       {{kExchange, fresh}, {kBackup, kDrawing}}, kBackup},
      {"SuffixFromTheEnvironment", with({"-b"}), {{"SIMPLE_BACKUP_SUFFIX", ".bak"}}, nullptr, 0,
       banner(), "", {{kExchange, fresh}, {"jwc_temp.txt.bak", kDrawing}}, "jwc_temp.txt.bak"},
      // As for GNU cp: a suffix with a directory in it is no suffix.
      {"SuffixWithASlash", with({"-b"}), {{"SIMPLE_BACKUP_SUFFIX", "/../x"}}, nullptr, 0,
       banner(), "", {{kExchange, fresh}, {kBackup, kDrawing}}, kBackup},
      {"BackupNameIsALink", with({"-b"}), {},
       [outside](const Workdir& d) {
         std::filesystem::create_symlink(outside, d.path() + "/" + kBackup);
       },
       1, banner() + "File not open\n",
       "quornel: jwc_temp.txt~: a symbolic link, which a backup never goes through; nothing was "
       "changed\n",
       {{kExchange, kDrawing}, {std::string(kBackup) + "@", outside}}, nullptr,
       "Wine shows a POSIX link as the file it names (and replaces it as a name)"},
      {"BackupNameIsADirectory", with({"-b"}), {},
       [](const Workdir& d) { d.mkdir(kBackup); }, 1, banner() + "File not open\n",
       "quornel: jwc_temp.txt~: ", {{kExchange, kDrawing}, {std::string(kBackup) + "/", ""}},
       nullptr},
      // Another drawing takes the name once the rewrite is complete, or
      // right after the check, as the drawing is about to be linked: it
      // stays, the older backup stays, the new drawing is in temp.txt.
      {"ChangedBeforeTheChecks", with({"-b"}), {{"LD_PRELOAD", swap}, {"QUORNEL_SWAP_AT", "fsync"}},
       newer, 255, banner() + "File not replaced\n", changed,
       {{kExchange, kNewer}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      {"ChangedAtTheLink", with({"-b"}), {{"LD_PRELOAD", swap}, {"QUORNEL_SWAP_AT", "link"}},
       newer, 255, banner() + "File not replaced\n", changed,
       {{kExchange, kNewer}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      // Whatever fails once the backup has been linked, or has taken its
      // name, the older backup stays byte for byte, and no name of the
      // run's own is left: the drawing written to or replaced as the
      // backup appears, or just before the replacement; a replacement, a
      // backup's rename or a link that the system refuses.
      {"AppendedAsTheBackupAppears", with({"-b"}), faults("backup", "append"), newer, 255,
       banner() + "File not replaced\n", altered,
       {{kExchange, kDrawing + kLater}, {kBackup, kOlder}, {"temp.txt", fresh}, {"newer", kNewer}},
       nullptr, "needs LD_PRELOAD"},
      {"TruncatedAsTheBackupAppears", with({"-b"}), faults("backup", "truncate"), newer, 255,
       banner() + "File not replaced\n", altered,
       {{kExchange, ""}, {kBackup, kOlder}, {"temp.txt", fresh}, {"newer", kNewer}}, nullptr,
       "needs LD_PRELOAD"},
      {"AppendedAtTheReplacement", with({"-b"}), faults("replace", "append"), newer, 255,
       banner() + "File not replaced\n", altered,
       {{kExchange, kDrawing + kLater}, {kBackup, kOlder}, {"temp.txt", fresh}, {"newer", kNewer}},
       nullptr, "needs LD_PRELOAD"},
      {"SwappedAtTheReplacement", with({"-b"}), faults("replace", "swap"), newer, 255,
       banner() + "File not replaced\n", changed,
       {{kExchange, kNewer}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      {"SwappedAtThePrivateLink", with({"-b"}), faults("link", "swap"), newer, 255,
       banner() + "File not replaced\n", changed,
       {{kExchange, kNewer}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      // The drawing gone from its name as it is linked: said as what
      // happened to the drawing, not as the link's own failure.
      {"GoneAtThePrivateLink", with({"-b"}), faults("link", "vanish"), older, 255,
       banner() + "File not replaced\n",
       "quornel: jwc_temp.txt was replaced during the run and stays as it is; the new drawing "
       "is in temp.txt\n",
       {{"gone", kDrawing}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      {"ReplacementRefused", with({"-b"}), faults("replace", "EACCES"), older, 255,
       banner() + "File not replaced\n",
       "quornel: cannot replace jwc_temp.txt: Permission denied; the new drawing is in temp.txt\n",
       {{kExchange, kDrawing}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr,
       "needs LD_PRELOAD"},
      {"ReplacementRefusedWithNoOlderBackup", with({"-b"}), faults("replace", "EACCES"), nullptr,
       255, banner() + "File not replaced\n",
       "quornel: cannot replace jwc_temp.txt: Permission denied; the new drawing is in temp.txt\n",
       {{kExchange, kDrawing}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      {"BackupsRenameRefused", with({"-b"}), faults("backup", "EACCES"), older, 255,
       banner() + "File not replaced\n", nobackup("Permission denied"),
       {{kExchange, kDrawing}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr,
       "needs LD_PRELOAD"},
      {"LinkAcrossFileSystems", with({"-b"}), faults("link", "EXDEV"), older, 255,
       banner() + "File not replaced\n", nobackup("Invalid cross-device link"),
       {{kExchange, kDrawing}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr,
       "needs LD_PRELOAD"},
      {"LinkNotPermitted", with({"-b"}), faults("link", "EPERM"), older, 255,
       banner() + "File not replaced\n", nobackup("Operation not permitted"),
       {{kExchange, kDrawing}, {kBackup, kOlder}, {"temp.txt", fresh}}, nullptr,
       "needs LD_PRELOAD"},
      {"TooManyLinks", with({"-b"}), faults("link", "EMLINK"), nullptr, 255,
       banner() + "File not replaced\n", nobackup("Too many links"),
       {{kExchange, kDrawing}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      // Or in the instant between the last look and the swap of the two
      // names: what the swap took out is looked at, found to be no drawing
      // the run read, and swapped back in.
      {"ChangedAtTheExchange", run, {{"LD_PRELOAD", swap}, {"QUORNEL_SWAP_AT", "exchange"}},
       [](const Workdir& d) { d.write("newer", kNewer); }, 255, banner() + "File not replaced\n",
       changed, {{kExchange, kNewer}, {"temp.txt", fresh}}, nullptr, "needs LD_PRELOAD"},
      // A dry run says what -b would keep, or why a run would fail.
      {"DryRun", with({"-n", "-b"}), {}, nullptr, 0,
       report + "-b: a run would keep jwc_temp.txt as it is now as jwc_temp.txt~\n", "",
       {{kExchange, kDrawing}}, nullptr},
      {"DryRunOverAnOlderBackup", with({"-b", "-n"}), {}, older, 0,
       report + "-b: a run would keep jwc_temp.txt as it is now as jwc_temp.txt~, in place of "
                "what is there now\n",
       "", {{kExchange, kDrawing}, {kBackup, kOlder}}, nullptr},
      // A killed run's work file goes with the next run, never with a dry
      // run, which changes nothing. (A Windows run removes only the files
      // it marked as its own.)
      {"RunRemovesALeftover", run, {}, leftover, 0, banner(), "", {{kExchange, fresh}}, nullptr,
       "a Windows run removes only work files it marked"},
      {"DryRunLeavesALeftover", with({"-n"}), {}, leftover, 0, report, "",
       {{kExchange, kDrawing}, {kLeftover, "half a drawing"}}, nullptr},
      {"DryRunBackupNameIsADirectory", with({"-n", "-b"}), {},
       [](const Workdir& d) { d.mkdir(kBackup); }, 1, "",
       "quornel: a run would fail: jwc_temp.txt~: ",
       {{kExchange, kDrawing}, {std::string(kBackup) + "/", ""}}, nullptr},
  };
}

TEST(Backup, KeepsTheDrawingAsItWasOrNothingIsReplaced) {
  quornel::testing::TempDir elsewhere("quornel-e2e-outside");
  const std::string outside = elsewhere / "third.txt";
  quornel::testing::writefile(outside, "someone else's file\r\n");
  for (const BackupCase& c : backupcases(outside)) {
    if (e2e::windows() && c.posixonly) continue;
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kExchange, kDrawing);
    if (c.setup) c.setup(dir);
    const std::string path = dir.path() + "/" + kExchange;
    age(path);
    const ino_t old = statof(path).st_ino;
    const Result r = dir.run(c.args, {.env = c.env});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(e2e::samebytes(c.out.rfind(banner(), 0) == 0 ? c.out : lines(c.out), r.out));
    if (c.said.empty() && !e2e::windows()) {
      EXPECT_EQ(e2e::escaped(r.err), "");
    }
    if (!c.said.empty()) {
      EXPECT_TRUE(contains(r.err, c.said)) << e2e::escaped(r.err);
    }
    EXPECT_TRUE(e2e::samefiles(c.after, dir.files()));
    if (c.linked != nullptr) {
      // A link, not a copy: the old file itself, with its time.
      const std::string backup = dir.path() + "/" + c.linked;
      EXPECT_EQ(statof(backup).st_ino, old);
      EXPECT_TRUE(aged(backup));
    }
    if (c.after.count(kExchange) && c.after.at(kExchange) == kDrawing) {
      EXPECT_TRUE(aged(path)) << "the drawing was touched";
    }
    EXPECT_EQ(quornel::testing::readfile(outside), "someone else's file\r\n");
  }
}

// The suffix of SIMPLE_BACKUP_SUFFIX makes a name that every platform
// keeps as written, or it is refused before anything is touched (exit 2),
// shown escaped: one rule on Linux and on Windows, where a name that ends
// in a dot or a blank is cut back to another file's, ':' names a stream of
// the file before it, and < > " | ? * are no part of a name.
TEST(Backup, ASuffixGivesExactlyItsNameOrIsRefused) {
  struct Case {
    std::string suffix;
    std::string kept;   // the backup's name, or "": refused
    std::string shown;  // how a refusal shows the suffix
  };
  const std::string longest(255 - std::string(kExchange).size(), 'x');
  const std::vector<Case> cases = {
      {".bak", "jwc_temp.txt.bak", ""},
      {"~", "jwc_temp.txt~", ""},
      {"", "jwc_temp.txt~", ""},
      {"/../x", "jwc_temp.txt~", ""},  // as for GNU cp: a suffix with a directory is none
      {"\\..\\x", "jwc_temp.txt~", ""},  // either separator, on every platform
      {".~old~", "jwc_temp.txt.~old~", ""},
      {longest, kExchange + longest, ""},  // 255 bytes, the most a name has
      {".", "", "."},
      {" ", "", " "},
      {"..", "", ".."},
      {"...", "", "..."},
      {". .", "", ". ."},
      {" .", "", " ."},
      {".bak ", "", ".bak "},
      {":x", "", ":x"},
      {".b:$DATA", "", ".b:$DATA"},
      {"\x1B[2J", "", "\\x1B[2J"},
      {"\t", "", "\\x09"},
      {"\x7F", "", "\\x7F"},
      {"<", "", "<"},
      {"?", "", "?"},
      {longest + "y", "", longest + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(e2e::escaped(c.suffix));
    Workdir dir;
    dir.write(kExchange, kDrawing);
    const Result r = dir.run({"-b", "/sABCDE"}, {.env = {{"SIMPLE_BACKUP_SUFFIX", c.suffix}}});
    if (!c.kept.empty()) {
      EXPECT_EQ(r.status, 0) << e2e::escaped(r.err);
      EXPECT_TRUE(e2e::samefiles({{kExchange, rewritten(k100, "ABCDE")}, {c.kept, kDrawing}},
                                 dir.files()));
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(e2e::escaped(r.out), "");
    EXPECT_TRUE(contains(r.err, "quornel: SIMPLE_BACKUP_SUFFIX '" + c.shown + "': "))
        << e2e::escaped(r.err);
    EXPECT_TRUE(e2e::samefiles({{kExchange, kDrawing}}, dir.files()));
  }
}

// What a plain run with the argument `text` makes of `drawing`.
std::string through(const std::string& drawing, const std::string& text) {
  Workdir ref;
  ref.write(kExchange, drawing);
  EXPECT_EQ(ref.run({text}).status, 0);
  return ref.files().at(kExchange);
}

// Numbered backups, as GNU cp keeps them: each run one above the highest
// there, with its own drawing, once a first run asked for them; a dry run
// names the one a run would take.
TEST(Backup, NumberedBackupsKeepEveryVersion) {
  Workdir dir;
  dir.write(kExchange, kDrawing);
  Files want{{kExchange, kDrawing}};
  const std::vector<std::vector<std::string>> runs = {
      {"--backup=numbered", "/sA"}, {"-b", "/sAB"}, {"--backup", "/sABC"}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string name = std::string(kExchange) + ".~" + std::to_string(i + 1) + "~";
    const Result dry = dir.run({"-n", runs[i][0], runs[i][1]});
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(contains(dry.out, "-b: a run would keep jwc_temp.txt as it is now as " + name))
        << e2e::escaped(dry.out);
    const Result r = dir.run(runs[i]);
    EXPECT_EQ(r.status, 0) << e2e::escaped(r.err);
    want[name] = want[kExchange];
    want[kExchange] = through(want[kExchange], runs[i][1]);
    EXPECT_TRUE(e2e::samefiles(want, dir.files())) << name;
  }
  // VERSION_CONTROL chooses where no CONTROL is given: "never" makes a
  // simple backup beside them, which leaves them as they are.
  const Result simple = dir.run({"-b", "/sX"}, {.env = {{"VERSION_CONTROL", "never"}}});
  EXPECT_EQ(simple.status, 0);
  want[kBackup] = want[kExchange];
  want[kExchange] = through(want[kExchange], "/sX");
  EXPECT_TRUE(e2e::samefiles(want, dir.files()));
  // A word that names no kind, or several, is a usage error.
  const Result wrong = dir.run({"--backup=n", "/sY"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(contains(wrong.err, "quornel: invalid argument 'n' for '--backup'"))
      << e2e::escaped(wrong.err);
  EXPECT_TRUE(e2e::samefiles(want, dir.files()));
}

// The number is taken once the run holds the directory: a run that waited
// for another takes the one above what the other left, never the same.
TEST(Backup, ANumberIsTakenOnceTheDirectoryIsHeld) {
  if (e2e::windows()) GTEST_SKIP() << "the directory is held here by flock, which a Windows run does not see";
  Workdir dir;
  dir.write(kExchange, kDrawing);
  dir.write("jwc_temp.txt.~1~", "the first\r\n");
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Result r;
  std::thread run([&] { r = dir.run({"-b", "/sABCDE"}); });
  // The run started (a process in the directory), and then some time to
  // reach the lock, where it waits.
  auto started = [&] {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(e.path() / "cwd", ec) == dir.path()) return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !started(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dir.write("jwc_temp.txt.~2~", "another run's\r\n");
  ::close(held);
  run.join();
  EXPECT_EQ(r.status, 0) << e2e::escaped(r.err);
  EXPECT_TRUE(e2e::samefiles({{kExchange, rewritten(k100, "ABCDE")},
                              {"jwc_temp.txt.~1~", "the first\r\n"},
                              {"jwc_temp.txt.~2~", "another run's\r\n"},
                              {"jwc_temp.txt.~3~", kDrawing}},
                             dir.files()));
}

// A run killed at any step of the backup leaves the older backup or the
// new one under the backup's name, and at most one name of its own, which
// the next run removes.
TEST(Backup, KilledAtEachStepLeavesOneBackup) {
  if (e2e::windows()) GTEST_SKIP() << "needs LD_PRELOAD";
  for (const char* step : {"link", "linked", "backup", "replace", "replaced"}) {
    SCOPED_TRACE(step);
    Workdir dir;
    dir.write(kExchange, kDrawing);
    dir.write(kBackup, kOlder);
    const Result killed = dir.run({"-b", "/sABCDE"}, {.env = {{"LD_PRELOAD", QUORNEL_BACKUPFAULTS},
                                                             {"QUORNEL_FAULT_AT", step},
                                                             {"QUORNEL_FAULT_DO", "kill"}}});
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    Files left = dir.files();
    const std::string backup = left.count(kBackup) ? left.at(kBackup) : "(none)";
    EXPECT_TRUE(backup == kOlder || backup == kDrawing) << e2e::escaped(backup);
    const std::string drawing = left.at(kExchange);
    if (drawing != kDrawing) EXPECT_EQ(backup, kDrawing);  // replaced: the new backup stands
    int own = 0;
    for (const auto& [name, bytes] : left) own += name.rfind(".quornel-", 0) == 0;
    EXPECT_LE(own, 2);  // the work file, and one of the backup's
    EXPECT_EQ(left.size(), 2u + own);
    Workdir ref;
    ref.write(kExchange, drawing);
    ASSERT_EQ(ref.run({"/sABCDE"}).status, 0);
    const Result next = dir.run({"/sABCDE"});
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(e2e::samefiles({{kExchange, ref.files().at(kExchange)}, {kBackup, backup}},
                               dir.files()));
  }
}

// ---------------------------------------------------------------------------
// A dry run tries what a run needs before it reports. Where the run would
// fail it says so, with the reason, and exits 1; the run then fails the
// same way. Nothing is touched.

#ifdef __linux__
// The run's directory made read-only: by its mode for an ordinary user;
// for root, who writes whatever the mode, by a read-only bind mount of the
// directory on itself, seen by the whole machine while the test lasts
// (Wine's server must see it too) and undone however the test ends.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const std::string& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      held_ = ::chmod(dir.c_str(), 0555) == 0;
      reason_ = "Permission denied";
      return;
    }
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("cannot bind-mount the directory: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
      return;
    }
    held_ = true;
    reason_ = "Read-only file system";
  }
  ~ReadOnlyDirectory() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (::geteuid() != 0) ::chmod(dir_.c_str(), 0755);
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
  bool held() const { return held_; }
  const std::string& why() const { return why_; }
  const std::string& reason() const { return reason_; }  // the system's words on POSIX

 private:
  std::string dir_, why_, reason_;
  bool mounted_ = false, held_ = false;
};

TEST(DryRunForesees, ADirectoryThatTakesNoWorkFile) {
  Workdir dir;
  dir.write(kExchange, kDrawing);
  const std::string path = dir.path() + "/" + kExchange;
  age(path);
  ReadOnlyDirectory ro(dir.path());
  if (!ro.held()) GTEST_SKIP() << ro.why();
  const Result dry = dir.run({"-n", "/sABCDE"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(e2e::escaped(dry.out), "");
  const Result run = dir.run({"/sABCDE"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", run.out));
  if (e2e::windows()) {
    EXPECT_TRUE(contains(dry.err, "quornel: a run would fail: work file: ")) << dry.err;
    EXPECT_TRUE(contains(run.err, "quornel: work file: ")) << run.err;
  } else {
    EXPECT_EQ(dry.err, "quornel: a run would fail: work file: " + ro.reason() + "\n");
    EXPECT_EQ(run.err, "quornel: work file: " + ro.reason() + "\n");
  }
  EXPECT_TRUE(e2e::samefiles({{kExchange, kDrawing}}, dir.files()));
  EXPECT_TRUE(aged(path));
}

// The drawing itself refuses to be replaced: on Linux by its immutable
// flag (root, on a file system that has it), which a rename cannot pass
// even for root; on Windows by its read-only attribute, which Wine shows
// for a file without write bits.
class ReadOnlyDrawing {
 public:
  explicit ReadOnlyDrawing(const std::string& path) : path_(path) {
    if (e2e::windows()) {
      held_ = ::chmod(path.c_str(), 0444) == 0;
      return;
    }
    set(true);
  }
  ~ReadOnlyDrawing() {
    if (e2e::windows()) {
      ::chmod(path_.c_str(), 0644);
    } else if (held_) {
      set(false);
    }
  }
  ReadOnlyDrawing(const ReadOnlyDrawing&) = delete;
  ReadOnlyDrawing& operator=(const ReadOnlyDrawing&) = delete;
  bool held() const { return held_; }

 private:
  void set(bool on) { held_ = e2e::setimmutable(path_, on) && on; }
  std::string path_;
  bool held_ = false;
};

TEST(DryRunForesees, ADrawingThatCannotBeReplaced) {
  Workdir dir;
  dir.write(kExchange, kDrawing);
  const std::string path = dir.path() + "/" + kExchange;
  age(path);
  ReadOnlyDrawing ro(path);
  if (!ro.held()) GTEST_SKIP() << "cannot make a file immutable here (needs root and ext4 or similar)";
  const Result dry = dir.run({"-n", "-b", "/sABCDE"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(e2e::escaped(dry.out), "");
  EXPECT_TRUE(e2e::samefiles({{kExchange, kDrawing}}, dir.files()));
  EXPECT_TRUE(aged(path));
  // A drawing nobody may write is refused by a run before anything, and
  // the dry run says so in the same words. (Wine shows the flag as the
  // read-only attribute, which Windows' words name.)
  const std::string why = e2e::windows() ? "the file is read-only, and a run leaves it as it is"
                                         : "Operation not permitted";
  EXPECT_EQ(dry.err, lines("quornel: a run would fail: jwc_temp.txt: " + why + "\n"));
  const Result run = dir.run({"/sABCDE"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", run.out));
  EXPECT_EQ(run.err, lines("quornel: jwc_temp.txt: " + why + "\n"));
  EXPECT_TRUE(e2e::samefiles({{kExchange, kDrawing}}, dir.files()));
}

// What keeps a run from making the backup, or from undoing it, is found
// before anything is written: a dry run says a run would fail, and the
// run then fails at the start, "File not open", with nothing touched.
// Some of it only root can arrange (a file's flags, a directory of root's
// that another user runs in); the full file system the run meets while it
// writes, and the dry run, which knows the new drawing's size, foresees.
struct Unmakeable {
  const char* name;
  // Arranges the directory; false (with `why`) where this machine cannot.
  std::function<bool(const Workdir&, std::string& why)> setup;
  std::string reason;  // what both runs say, after "jwc_temp.txt~: " and the like
  std::string hostline = "File not open\n";
  std::vector<std::string> as = {};  // RunOptions::as: the user the runs are made as
};

// Runs as nobody (RunOptions::as), and as nobody with the one capability to
// give files away, which keeps another owner's drawing its owner: without
// the one to remove another user's names from a sticky directory.
using quornel::testing::kAsNobody;
const std::vector<std::string> kAsNobodyWhoMayChown = [] {
  std::vector<std::string> as = kAsNobody;
  as.insert(as.end(), {"--inh-caps=+chown", "--ambient-caps=+chown"});
  return as;
}();

// The flags of `path`: FS_IMMUTABLE_FL or FS_APPEND_FL set or cleared.
bool setflag(const std::string& path, int flag, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = false;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? flags | flag : flags & ~flag;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A directory of root's, sticky and open to all, as /tmp is; the drawing
// nobody's unless `rootsdrawing`, the older backup root's.
bool sticky(const Workdir& d, bool rootsdrawing, std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root, to run as another user";
    return false;
  }
  const std::string work = d.path();
  ::chmod(std::filesystem::path(work).parent_path().c_str(), 0755);
  ::chmod(work.c_str(), 01777);
  ::chmod((work + "/" + kExchange).c_str(), 0666);
  if (!rootsdrawing && ::chown((work + "/" + kExchange).c_str(), 65534, 65534) != 0) return false;
  return true;
}

std::vector<Unmakeable> unmakeables(const std::string& elsewhere) {
  auto flagged = [](int flag) {
    return [flag](const Workdir& d, std::string& why) {
      d.write(kBackup, kOlder);
      if (setflag(d.path() + "/" + kBackup, flag, true)) return true;
      why = "cannot set a file's flags here (needs root and ext4 or similar)";
      return false;
    };
  };
  return {
      {"ImmutableBackup", flagged(FS_IMMUTABLE_FL), "jwc_temp.txt~: Operation not permitted"},
      {"AppendOnlyBackup", flagged(FS_APPEND_FL), "jwc_temp.txt~: Operation not permitted"},
      {"AnotherUsersBackupInAStickyDirectory",
       [](const Workdir& d, std::string& why) {
         d.write(kBackup, kOlder);
         return sticky(d, false, why);
       },
       "jwc_temp.txt~: another user's file in a sticky directory, which this user may not "
       "replace",
       "File not open\n", kAsNobody},
      // Another owner's drawing is refused for its owner first; a user who
      // may give files away keeps it its owner, and meets the sticky
      // directory, which the link of its backup could not leave again.
      {"AnotherUsersDrawingInAStickyDirectory",
       [](const Workdir& d, std::string& why) { return sticky(d, true, why); },
       "jwc_temp.txt belongs to root; a run by nobody would make nobody its owner: run quornel "
       "as root",
       "File not open\n", kAsNobody},
      {"AnotherUsersDrawingInAStickyDirectoryForOneWhoMayChown",
       [](const Workdir& d, std::string& why) { return sticky(d, true, why); },
       "jwc_temp.txt~: jwc_temp.txt is another user's file in a sticky directory: a second name "
       "of it could not be removed again by this user",
       "File not open\n", kAsNobodyWhoMayChown},
      {"DrawingOnAnotherFileSystem",
       [elsewhere](const Workdir& d, std::string& why) {
         struct stat here, there;
         if (::stat(d.path().c_str(), &here) != 0 || ::stat(elsewhere.c_str(), &there) != 0 ||
             here.st_dev == there.st_dev) {
           why = "/dev/shm is no other file system here";
           return false;
         }
         quornel::testing::writefile(elsewhere + "/jwc_temp.txt", kDrawing);
         std::filesystem::remove(d.path() + "/" + kExchange);
         std::filesystem::create_symlink(elsewhere + "/jwc_temp.txt", d.path() + "/" + kExchange);
         return true;
       },
       "jwc_temp.txt~: jwc_temp.txt links to a file on another file system, which can have no "
       "second name in this directory"},
      {"FullFileSystem",
       [](const Workdir& d, std::string& why) {
         // A file system of one page, which the drawing fills.
         if (::geteuid() != 0 ||
             ::mount("tmpfs", d.path().c_str(), "tmpfs", 0, "size=4k") != 0) {
           why = "needs root, to mount a small file system";
           return false;
         }
         d.write(kExchange, kDrawing);
         return true;
       },
       "work file: No space left on device", "File not written\n"},
      {"OnlyRootsReservedBlocksLeft",
       [](const Workdir& d, std::string& why) {
         // A small ext4 with half its blocks kept for root, filled by root
         // up to them: another user has no room, though blocks are free.
         if (::geteuid() != 0) {
           why = "needs root, to mount a file system";
           return false;
         }
         const std::string image = d.path() + ".ext4";
         const std::string make = "mkfs.ext4 -q -F -m 50 '" + image + "' 1M >/dev/null 2>&1 && "
                                  "mount -o loop '" + image + "' '" + d.path() + "' 2>/dev/null";
         if (std::system(make.c_str()) != 0) {
           why = "cannot make and mount a small ext4 here";
           return false;
         }
         ::chmod(d.path().c_str(), 0777);
         d.write(kExchange, kDrawing);
         ::chown((d.path() + "/" + kExchange).c_str(), 65534, 65534);
         for (int i = 0; i < 8; ++i) {
           struct statvfs fs;
           if (::statvfs(d.path().c_str(), &fs) != 0) return false;
           if (fs.f_bavail == 0) return true;
           d.write("filler" + std::to_string(i), std::string(fs.f_bavail * fs.f_frsize, 'x'));
         }
         why = "the file system would not fill";
         return false;
       },
       "work file: No space left on device", "File not written\n", kAsNobody},
  };
}

TEST(DryRunForesees, ABackupThatARunCouldNotMake) {
  if (e2e::windows()) GTEST_SKIP() << "arranged with POSIX flags, owners and mounts";
  // Another file system: a directory of the test's own in /dev/shm.
  char shm[] = "/dev/shm/quornel-e2e-XXXXXX";
  const bool hasshm = ::mkdtemp(shm) != nullptr;
  struct Gone {
    const char* dir;
    bool made;
    ~Gone() {
      if (made) std::filesystem::remove_all(dir);
    }
  } gone{shm, hasshm};
  for (const Unmakeable& c : unmakeables(hasshm ? shm : "/nonexistent")) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kExchange, kDrawing);
    std::string why;
    struct Undo {
      const Workdir& d;
      ~Undo() {
        setflag(d.path() + "/" + kBackup, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
        ::umount2(d.path().c_str(), MNT_DETACH);  // the loop device goes with it
        ::unlink((d.path() + ".ext4").c_str());
      }
    } undo{dir};
    if (!c.setup(dir, why)) {
      std::printf("skipped %s: %s\n", c.name, why.c_str());
      continue;
    }
    const Files before = dir.files();
    e2e::RunOptions as;
    as.as = c.as;
    const Result dry = dir.run({"-n", "-b", "/sABCDE"}, as);
    EXPECT_EQ(dry.status, 1);
    EXPECT_TRUE(e2e::samefiles(before, dir.files()));
    EXPECT_TRUE(contains(dry.err, "quornel: a run would fail: " + c.reason + "\n"))
        << e2e::escaped(dry.err);
    const Result run = dir.run({"-b", "/sABCDE"}, as);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(e2e::samebytes(banner() + c.hostline, run.out));
    EXPECT_TRUE(contains(run.err, c.reason)) << e2e::escaped(run.err);
    EXPECT_TRUE(e2e::samefiles(before, dir.files()));
  }
}
#endif

// A dry run that foresees nothing wrong leaves the directory as it was:
// the work file it tried is gone again, and no backup is made.
TEST(DryRunForesees, NothingAndLeavesNoFile) {
  Workdir dir;
  dir.write(kExchange, kDrawing);
  dir.write(kBackup, kOlder);
  const Result dry = dir.run({"-n", "-b", "/sABCDE"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_TRUE(e2e::samefiles({{kExchange, kDrawing}, {kBackup, kOlder}}, dir.files()));
}

}  // namespace
