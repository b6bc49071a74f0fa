// End-to-end cases of the Windows build alone, run under Wine
// (QUORNEL_PLATFORM=windows): the leftovers of killed runs, the replace
// while another program holds the drawing, the drawing's attributes and
// rights, and a console Ctrl event part way through a run. Wine keeps a
// file's Windows attributes in the extended attribute user.DOSATTRIB
// ("0x2" for hidden, "0x4" for system), which the tests set and read from
// this side.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "e2e_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::Files;
using e2e::Result;
using e2e::samefiles;
using e2e::Workdir;
using quornel::testing::TempDir;

constexpr char kExchange[] = "jwc_temp.txt";
constexpr char kWork[] = "temp.txt";
constexpr char kLeftover[] = ".quornel-0123456789ab";  // a work file's name
const std::vector<std::string> kArgs{"/h1", "/sABCDE"};  // drawing.txt gives drawing_h1.txt

// Windows attributes as Wine keeps them.
constexpr long kHidden = 0x2, kSystem = 0x4;

bool setattributes(const std::string& path, long attributes) {
  const std::string value = "0x" + std::to_string(attributes);  // one hex digit suffices here
  return ::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// The attributes Wine keeps for `path`; 0 when it keeps none.
long attributes(const std::string& path) {
  char value[32] = {};
  const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return n > 0 ? std::strtol(value, nullptr, 0) : 0;
}

#define SKIP_UNLESS_WINDOWS() \
  if (!e2e::windows()) GTEST_SKIP() << "the Windows build only (QUORNEL_PLATFORM=windows)"

// ---------------------------------------------------------------------------
// Leftovers: a work file's name in the directory when a run starts. Only a
// file that a Windows run marked as its work file goes, and then only its
// name: whatever a link there points to stays as it was.
enum class Left { kGone, kStays, kLinkIntact };

struct Planted {
  const char* name;
  // Puts something under kLeftover in `dir`; `outside` is another
  // directory, for what a link points to. False: cannot be arranged here.
  std::function<bool(const Workdir& dir, const TempDir& outside)> plant;
  Left left;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class Leftover : public testing::TestWithParam<Planted> {};

const std::string kVictim = "someone else's file\r\n";

// A file outside; `marked` as a work file would be, so that only the
// link itself tells it apart.
bool victim(const TempDir& outside, bool marked = false) {
  quornel::testing::writefile(outside / "victim.txt", kVictim);
  return !marked || setattributes(outside / "victim.txt", kSystem);
}

TEST_P(Leftover, OnlyAWorkFilesNameGoes) {
  SKIP_UNLESS_WINDOWS();
  const Planted& p = GetParam();
  TempDir outside("quornel-e2e-outside");
  Workdir dir;
  dir.write(kExchange, e2e::fixture("drawing.txt"));
  if (!p.plant(dir, outside)) GTEST_SKIP() << "no extended attributes on this file system";
  const std::string planted = dir.path() + "/" + kLeftover;
  const bool file = fs::exists(outside / "victim.txt"), folder = fs::exists(outside / "folder");
  std::optional<fs::path> pointed;
  if (fs::is_symlink(planted)) pointed = fs::read_symlink(planted);

  Result r = dir.run(kArgs);
  EXPECT_EQ(r.status, 0) << e2e::escaped(r.err);
  EXPECT_TRUE(e2e::samebytes(banner(), r.out));
  // What lies outside is as it was, whatever stood in the directory.
  if (file) {
    EXPECT_EQ(quornel::testing::readfile(outside / "victim.txt"), kVictim);
  }
  if (folder) {
    EXPECT_EQ(quornel::testing::readfile(outside / "folder/inside.txt"), kVictim);
  }
  const bool there = fs::exists(fs::symlink_status(planted));
  switch (p.left) {
    case Left::kGone: EXPECT_FALSE(there); break;
    case Left::kStays: EXPECT_TRUE(there); break;
    case Left::kLinkIntact:  // gone as a name, or there as the same link
      if (there) {
        EXPECT_TRUE(fs::is_symlink(planted));
        if (fs::is_symlink(planted)) {
          EXPECT_EQ(fs::read_symlink(planted), *pointed);
        }
      }
      break;
  }
  // Whatever stays is seen to above (a pipe is not to be read as a file,
  // nor a link to a directory followed, below).
  if (there) fs::remove(planted);
  EXPECT_TRUE(samefiles({{kExchange, e2e::fixture("drawing_h1.txt")}}, dir.files()));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Leftover,
    testing::Values(
        // A work file that a killed Windows run left.
        Planted{"MarkedWorkFile",
                [](const Workdir& d, const TempDir&) {
                  d.write(kLeftover, "half a drawing");
                  return setattributes(d.path() + "/" + kLeftover, kSystem);
                },
                Left::kGone},
        // Unmarked: perhaps a native run's, perhaps a drawing caught part
        // way through its exchange; not a Windows run's to remove.
        Planted{"UnmarkedFile",
                [](const Workdir& d, const TempDir&) {
                  d.write(kLeftover, "a drawing of a native run");
                  return true;
                },
                Left::kStays},
        Planted{"LinkToAFileRelative",
                [](const Workdir& d, const TempDir& o) {
                  fs::create_symlink(fs::relative(o / "victim.txt", d.path()),
                                     d.path() + "/" + kLeftover);
                  return victim(o);
                },
                Left::kLinkIntact},
        Planted{"LinkToAFileAbsolute",
                [](const Workdir& d, const TempDir& o) {
                  fs::create_symlink(o / "victim.txt", d.path() + "/" + kLeftover);
                  return victim(o);
                },
                Left::kLinkIntact},
        Planted{"LinkToAMarkedFile",
                [](const Workdir& d, const TempDir& o) {
                  fs::create_symlink(fs::relative(o / "victim.txt", d.path()),
                                     d.path() + "/" + kLeftover);
                  return victim(o, true);
                },
                Left::kLinkIntact},
        Planted{"LinkToADirectory",
                [](const Workdir& d, const TempDir& o) {
                  fs::create_directory(o / "folder");
                  quornel::testing::writefile(o / "folder/inside.txt", kVictim);
                  fs::create_symlink(o / "folder", d.path() + "/" + kLeftover);
                  return setattributes(o / "folder", kSystem);
                },
                Left::kLinkIntact},
        Planted{"Fifo",
                [](const Workdir& d, const TempDir&) {
                  return ::mkfifo((d.path() + "/" + kLeftover).c_str(), 0600) == 0;
                },
                Left::kStays}),
    [](const testing::TestParamInfo<Planted>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Rights: the new drawing has the old one's attributes; a read-only
// drawing is not written at all.
struct Rights {
  const char* name;
  mode_t mode;
  long attributes;     // set on the drawing (0: none)
  int status;
  const char* message; // after the banner
  const char* reason;  // what standard error holds (among Wine's notes), or ""
};

void PrintTo(const Rights& r, std::ostream* os) { *os << r.name; }

class DrawingRights : public testing::TestWithParam<Rights> {};

TEST_P(DrawingRights, AreTheOldDrawings) {
  SKIP_UNLESS_WINDOWS();
  const Rights& c = GetParam();
  Workdir dir;
  const std::string path = dir.path() + "/" + kExchange;
  const std::string input = e2e::fixture("drawing.txt");
  dir.write(kExchange, input);
  if (c.attributes != 0 && !setattributes(path, c.attributes)) {
    GTEST_SKIP() << "no extended attributes on this file system";
  }
  ::chmod(path.c_str(), c.mode);
  Result r = dir.run(kArgs);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(e2e::samebytes(banner() + c.message, r.out));
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << e2e::escaped(r.err);
  const bool replaced = c.status == 0;
  EXPECT_TRUE(samefiles({{kExchange, replaced ? e2e::fixture("drawing_h1.txt") : input}},
                        dir.files()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, replaced && c.mode == 0600 ? 0644u : c.mode)
      << "Wine gives the new drawing the mode of a new file";
  // The same attributes, and never the mark of a work file that the
  // drawing did not have.
  EXPECT_EQ(attributes(path), c.attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DrawingRights,
    testing::Values(
        Rights{"Plain", 0644, 0, 0, "", ""},
        Rights{"Hidden", 0644, kHidden, 0, "", ""},
        Rights{"System", 0644, kSystem, 0, "", ""},
        Rights{"HiddenAndSystem", 0644, kHidden | kSystem, 0, "", ""},
        // Wine makes a read-only file of one nobody may write.
        Rights{"ReadOnly", 0444, 0, 1, "File not open\n",
               "quornel: jwc_temp.txt: the file is read-only, and a run leaves it as it is"},
        Rights{"ReadOnlyHidden", 0444, kHidden, 1, "File not open\n",
               "quornel: jwc_temp.txt: the file is read-only"},
        // Rights that Wine cannot give the new file: it says so.
        Rights{"OwnerOnly", 0600, 0, 0, "",
               "quornel: jwc_temp.txt: the new drawing could not be given the access rights of "
               "the old one: "}),
    [](const testing::TestParamInfo<Rights>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Another program holds the drawing open without delete sharing, so the
// move onto its name is refused and tried again; meanwhile a program of
// this side (which no Windows sharing holds back) renames a new drawing
// onto jwc_temp.txt, or writes the drawing in place. The run must see it
// before its next try and keep its own result in temp.txt. (The change
// comes a moment after the work file is complete, inside the second of
// tries, which last a second; should it come before the first try, the
// run ends the same way.)
struct Change {
  const char* name;
  // Changes jwc_temp.txt (at `path`, holding `input`); `spare` is a
  // directory on the same file system. Gives what jwc_temp.txt then holds.
  std::function<std::string(const std::string& path, const std::string& input,
                            const TempDir& spare)>
      change;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// The cases run with quornel_holder, found beside the quornel.exe under
// test (holder_): skipped where there is none.
class Holder : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_WINDOWS();
    holder_ = e2e::windowshelper("quornel_holder");
    if (holder_.empty()) GTEST_SKIP() << "no quornel_holder.exe beside the quornel.exe under test";
  }
  std::vector<std::string> holder_;
};

class HeldDrawing : public Holder, public testing::WithParamInterface<Change> {};
class HeldForWriting : public Holder {};
class HeldNames : public Holder {};

// Waits, a millisecond at a time and for a minute at the most, until
// `done`; gives what `done` gives at the end.
bool waitfor(const std::function<bool()>& done) {
  for (int i = 0; i < 60000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// How quornel_holder holds its file: open for writing too, and sharing
// deletion with other programs.
struct Holding {
  bool forwriting = false;
  bool sharedelete = false;
};

// quornel_holder on `name` in `dir`, holding it once this returns, as
// `how` says; `signals` gets its "held" and its "release" files, named
// after `name`.
quornel::testing::Running hold(const std::vector<std::string>& holder, const Workdir& dir,
                               const std::string& name, const TempDir& signals,
                               const Holding& how = {}) {
  quornel::testing::Launch what;
  what.argv = holder;
  what.argv.insert(what.argv.end(),
                   {name, signals / (name + ".held"), signals / (name + ".release")});
  if (how.forwriting) what.argv.push_back("write");
  if (how.sharedelete) what.argv.push_back("delete");
  what.dir = dir.path();
  what.alarmseconds = 300;
  quornel::testing::Running held = quornel::testing::startprocess(what);
  EXPECT_TRUE(waitfor([&] { return fs::exists(signals / (name + ".held")); }))
      << "the holder never held " << name;
  return held;
}

// Lets the holder of `name` go and checks that it ended well.
void release(quornel::testing::Running& held, const std::string& name, const TempDir& signals) {
  quornel::testing::writefile(signals / (name + ".release"), "");
  EXPECT_EQ(held.wait().exitcode, 0);
}

const std::string kNewRecord = "ch 1 2 3 0 \"NEWER\r\n";

TEST_P(HeldDrawing, AChangeWhileTheMoveIsRetriedIsKept) {
  TempDir signals("quornel-e2e-signals");
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  const std::string output = e2e::fixture("drawing_h1.txt");
  dir.write(kExchange, input);

  quornel::testing::Running held = hold(holder_, dir, kExchange, signals);

  Result r;
  std::thread run([&] { r = dir.run(kArgs); });
  // The work file complete: a private name holding every byte.
  const bool complete = waitfor([&] {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".quornel-", 0) == 0 && name.size() == 21 && e.is_regular_file() &&
          fs::file_size(e.path()) == output.size()) {
        return true;
      }
    }
    return false;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the tries
  const std::string now = GetParam().change(dir.path() + "/" + kExchange, input, signals);
  run.join();
  release(held, kExchange, signals);
  EXPECT_TRUE(complete) << "never saw the complete work file";

  EXPECT_EQ(r.status, 255) << e2e::escaped(r.err);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not replaced\n", r.out));
  EXPECT_TRUE(samefiles({{kExchange, now}, {kWork, output}}, dir.files()));
  // Seen as a change, not as a move that the holder kept refusing (which
  // leaves the same files when the drawing was written in place).
  EXPECT_EQ(r.err.find("cannot replace jwc_temp.txt"), std::string::npos) << e2e::escaped(r.err);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HeldDrawing,
    testing::Values(
        Change{"RenamedOnto",
               [](const std::string& path, const std::string& input, const TempDir& spare) {
                 quornel::testing::writefile(spare / "newer.txt", input + kNewRecord);
                 fs::rename(spare / "newer.txt", path);
                 return input + kNewRecord;
               }},
        Change{"AppendedTo",
               [](const std::string& path, const std::string& input, const TempDir&) {
                 std::ofstream(path, std::ios::binary | std::ios::app) << kNewRecord;
                 return input + kNewRecord;
               }},
        // The same size, new bytes: only the time of the write tells.
        Change{"CopiedOverSameSize",
               [](const std::string& path, const std::string& input, const TempDir&) {
                 std::string same = input;
                 same.back() = same.back() == 'x' ? 'y' : 'x';
                 quornel::testing::writefile(path, same);
                 return same;
               }}),
    [](const testing::TestParamInfo<Change>& p) { return std::string(p.param.name); });

// Another Windows program has the drawing open for writing (an editor
// that keeps it open): its writes could come at any moment, so a run
// refuses it before it writes anything, once the few seconds it waits for
// a host still saving are over, and says who holds it; a dry run too.
TEST_F(HeldForWriting, BeforeTheRunIsRefused) {
  TempDir signals("quornel-e2e-signals");
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  dir.write(kExchange, input);
  quornel::testing::Running held = hold(holder_, dir, kExchange, signals, {.forwriting = true});
  const Result r = dir.run(kArgs), dry = dir.run({"-n", "/sX"});
  release(held, kExchange, signals);
  const std::string why = "another program has jwc_temp.txt open for writing; close it and run again";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", r.out));
  EXPECT_NE(r.err.find(why), std::string::npos) << e2e::escaped(r.err);
  EXPECT_EQ(dry.status, 1);
  EXPECT_NE(dry.err.find(why), std::string::npos) << e2e::escaped(dry.err);
  EXPECT_TRUE(samefiles({{kExchange, input}}, dir.files()));
}

// Both names held: the move onto jwc_temp.txt is refused to the last try,
// and so is the one onto temp.txt. The new drawing then stays under a name
// of its own, which the message gives, and which is no work file's name:
// the next run leaves it.
TEST_F(HeldNames, WithTempTxtHeldTooTheNewDrawingKeepsANameOfItsOwn) {
  TempDir signals("quornel-e2e-signals");
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  const std::string output = e2e::fixture("drawing_h1.txt");
  dir.write(kExchange, input);
  dir.write(kWork, "an old temp.txt");
  quornel::testing::Running drawing = hold(holder_, dir, kExchange, signals);
  quornel::testing::Running temp = hold(holder_, dir, kWork, signals);
  Result r = dir.run(kArgs);
  release(drawing, kExchange, signals);
  release(temp, kWork, signals);

  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not replaced\n", r.out));
  Files now = dir.files();
  std::string kept;
  for (const auto& [name, bytes] : now) {
    if (name != kExchange && name != kWork) kept = name;
  }
  EXPECT_EQ(kept.size(), std::string("quornel-0123456789ab.txt").size()) << kept;
  EXPECT_EQ(kept.rfind("quornel-", 0), 0u) << kept;
  EXPECT_NE(r.err.find("; the new drawing is in " + kept), std::string::npos)
      << e2e::escaped(r.err);
  EXPECT_TRUE(samefiles({{kExchange, input}, {kWork, "an old temp.txt"}, {kept, output}}, now));

  // The next run rewrites the drawing, and leaves the kept one (and, as
  // ever, takes temp.txt for its own stale file).
  Result again = dir.run(kArgs);
  EXPECT_EQ(again.status, 0) << e2e::escaped(again.err);
  EXPECT_TRUE(samefiles({{kExchange, output}, {kept, output}}, dir.files()));
}

// A drawing that another program holds without delete sharing cannot be
// replaced, nor could a second name of it be removed again: with -b the
// run makes none. One held with delete sharing can be linked, but under
// Wine not replaced: the older backup is put back (the link that took its
// name moved aside first, since a name of a held file cannot be replaced).
// Either way the older backup, or none, stays as it was, beside nothing
// but the new drawing in temp.txt; the next run, once the drawing is
// free, finds no name of this one's.
TEST_F(HeldNames, WithABackupAskedForTheOlderBackupStaysAndNoNameIsLeft) {
  for (const bool sharedelete : {false, true}) {
    for (const bool hasolder : {true, false}) {
      SCOPED_TRACE(sharedelete ? "held with delete sharing" : "held without delete sharing");
      SCOPED_TRACE(hasolder ? "an older backup" : "no older backup");
      TempDir signals("quornel-e2e-signals");
      Workdir dir;
      const std::string input = e2e::fixture("drawing.txt");
      const std::string output = e2e::fixture("drawing_h1.txt");
      const std::string older = "an older backup\r\n";
      dir.write(kExchange, input);
      if (hasolder) dir.write("jwc_temp.txt~", older);
      std::vector<std::string> args = kArgs;
      args.insert(args.begin(), "-b");
      quornel::testing::Running drawing =
          hold(holder_, dir, kExchange, signals, {.sharedelete = sharedelete});
      Result r = dir.run(args);
      release(drawing, kExchange, signals);
      EXPECT_EQ(r.status, 255);
      EXPECT_TRUE(e2e::samebytes(banner() + "File not replaced\n", r.out));
      if (!sharedelete) {  // refused before the link; with delete sharing the move is refused
        EXPECT_NE(r.err.find("cannot keep the backup jwc_temp.txt~: "), std::string::npos)
            << e2e::escaped(r.err);
      }
      Files want{{kExchange, input}, {kWork, output}};
      if (hasolder) want["jwc_temp.txt~"] = older;
      EXPECT_TRUE(samefiles(want, dir.files()));
      Result again = dir.run(args);
      EXPECT_EQ(again.status, 0) << e2e::escaped(again.err);
      EXPECT_TRUE(samefiles({{kExchange, output}, {"jwc_temp.txt~", input}}, dir.files()));
    }
  }
}

// A read-only file under the backup's name (Wine shows a file without
// write bits as one) would refuse the move: a dry run says a run would
// fail, and the run refuses before it writes, with nothing touched.
TEST(BackupName, AReadOnlyOlderBackupIsRefusedBeforeAnythingIsWritten) {
  SKIP_UNLESS_WINDOWS();
  Workdir dir;
  const std::string input = e2e::fixture("drawing.txt");
  const std::string older = "an older backup\r\n";
  dir.write(kExchange, input);
  dir.write("jwc_temp.txt~", older);
  ASSERT_EQ(::chmod((dir.path() + "/jwc_temp.txt~").c_str(), 0444), 0);
  const std::string why = "jwc_temp.txt~: the file is read-only, and a run leaves it as it is";
  const Result dry = dir.run({"-n", "-b", "/sX"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_NE(dry.err.find("quornel: a run would fail: " + why), std::string::npos)
      << e2e::escaped(dry.err);
  const Result r = dir.run({"-b", "/sX"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::samebytes(banner() + "File not open\n", r.out));
  EXPECT_NE(r.err.find("quornel: " + why), std::string::npos) << e2e::escaped(r.err);
  EXPECT_TRUE(samefiles({{kExchange, input}, {"jwc_temp.txt~", older}}, dir.files()));
  ::chmod((dir.path() + "/jwc_temp.txt~").c_str(), 0644);
}

// ---------------------------------------------------------------------------
// A console Ctrl event while the work file stands (quornel_ctrlevent starts
// quornel.exe on a new console that it shares with it, and sends the event
// once it sees the work file): interrupt.cc removes the work file and ends
// the run before the replacement with STATUS_CONTROL_C_EXIT, as Windows' own
// handler would (Wine's, left to itself, ends it with 0, which the host
// would take for success), so the drawing stays exactly as it was and
// nothing else is left. The drawing, about 60 MB rewritten on one thread, takes the run a good part
// of a second, against the few milliseconds the event takes to arrive.
struct CtrlEvent {
  const char* name;
  const char* event;  // quornel_ctrlevent's word for it
};

void PrintTo(const CtrlEvent& e, std::ostream* os) { *os << e.name; }

class Interrupted : public testing::TestWithParam<CtrlEvent> {};

constexpr unsigned long kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::string longdrawing() {
  std::string records;
  const std::string record = "ch 100 50 8 0 \"ABC\r\n";
  records.reserve(record.size() * 3000000);
  for (int i = 0; i < 3000000; ++i) records += record;
  return e2e::fixture("drawing.txt") + records;
}

// The line of quornel_ctrlevent's report that starts with `word` and a
// blank, without them; "" when there is none.
std::string reported(const std::string& report, const std::string& word) {
  const std::string start = word + " ";
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
    at = end + 1;
  }
  return "";
}

TEST_P(Interrupted, BeforeTheReplacementLeavesTheDrawingAsItWas) {
  SKIP_UNLESS_WINDOWS();
  const std::vector<std::string> sender = e2e::windowshelper("quornel_ctrlevent");
  if (sender.empty()) GTEST_SKIP() << "no quornel_ctrlevent.exe beside the quornel.exe under test";
  Workdir dir;
  const std::string input = longdrawing();
  dir.write(kExchange, input);
  quornel::testing::Launch what;
  what.argv = sender;
  what.argv.insert(what.argv.end(), {GetParam().event, e2e::program(), "/h1", "/sABCDE"});
  what.dir = dir.path();
  what.env = {"QUORNEL_THREADS=1", "QUORNEL_IO_THREADS=0"};
  what.alarmseconds = 300;
  const quornel::testing::Outcome o = quornel::testing::runprocess(what);
  const std::string refused = reported(o.out, "not");  // "sent: error N"
  if (!refused.empty() && std::string(GetParam().event) == "break") {
    // Tried, and refused: Wine 8 sends no event but CTRL_C_EVENT.
    GTEST_SKIP() << "Wine cannot send Ctrl+Break: GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) "
                    "failed, not "
                 << refused;
  }
  ASSERT_EQ(o.exitcode, 0) << o.out;
  ASSERT_TRUE(refused.empty()) << o.out;
  ASSERT_NE(reported(o.out, "seen").rfind(".quornel-", 0), std::string::npos)
      << "the run ended before its work file was seen: " << o.out;
  ASSERT_FALSE(reported(o.out, "exit").empty()) << o.out;
  const unsigned long code = std::stoul(reported(o.out, "exit"), nullptr, 16);
  // Never 0: the host would take the drawing for replaced.
  EXPECT_EQ(code, kControlCExit) << o.out;
  // Exactly the old drawing, and no work file nor temp.txt beside it: a
  // run that ended normally would have replaced it, one whose handler did
  // not remove its work file would have left that.
  Files now = dir.files();
  std::string names;
  for (const auto& [name, bytes] : now) names += name + " ";
  EXPECT_EQ(names, std::string(kExchange) + " ") << o.out;
  EXPECT_TRUE(e2e::samebytes(input, now[kExchange]));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Interrupted,
    testing::Values(CtrlEvent{"CtrlC", "c"}, CtrlEvent{"CtrlBreak", "break"}),
    [](const testing::TestParamInfo<CtrlEvent>& p) { return std::string(p.param.name); });

}  // namespace
