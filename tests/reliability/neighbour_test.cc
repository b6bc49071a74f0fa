// What others do to a run and what a run may do to others: a writer that
// changes the drawing in place while the run reads it, a run started with
// its standard descriptors closed, a drawing whose rights the runner does
// not have, a file system that refuses the drawing's attributes, locks
// held by other programs, and a standard output that does not block. In
// each, the drawing stays as the other left it or becomes exactly this
// run's, with the rights it had, and the run says which.
//
// Old code replaced a drawing written in place during the run with a
// rewrite of what it had read (exit 0, the other writer's drawing lost),
// wrote its own warnings into the new drawing when descriptor 2 was
// closed, gave the new drawing a directory's default ACL and to a runner
// who could not write the old one, gave another owner's drawing to the
// runner who could, cleared set-user-ID and set-group-ID with its own
// writes, said "another quornel" of any lock,
// echoed control bytes of QUORNEL_WAIT raw, and failed a dry run with
// EAGAIN on a non-blocking pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/acl.h"

extern char** environ;

namespace reliability {
namespace {

using quornel::testing::Launch;
using quornel::testing::Outcome;
using quornel::testing::Running;
using quornel::testing::startprocess;

const std::vector<std::string> kArgs{"/sNEW TEXT", "/h1"};
constexpr uid_t kNobody = 65534;

std::string banner(const char* message) { return std::string(kBanner) + message; }

// Runs as nobody where the tests run as root (the prefix for argv), or as
// this user; nullopt-like empty vector with `ok` false where root cannot
// drop its rights here.
struct AsNobody {
  std::vector<std::string> prefix;
  bool ok = true;
  AsNobody() {
    if (::geteuid() != 0) return;
    prefix = quornel::testing::kAsNobody;
    TempDir probe;
    Launch l = launch(probe.path(), {"--version"});
    l.argv.insert(l.argv.begin(), prefix.begin(), prefix.end());
    ok = quornel::testing::runprocess(l).exitcode == 0;
  }
};

// ---------------------------------------------------------------------------
// Another program writes the drawing in place while the run reads it: the
// read stops at a chosen byte (or at the end) in the rewrite's pass, the
// test writes, and the run goes on. The drawing then stays as the writer
// left it, the run's own goes to temp.txt, exit 255.
struct InPlace {
  const char* name;
  const char* pauseat;  // QUORNEL_PAUSEREAD: pass 2 (the rewrite), a byte or "end"
  // Writes the drawing `path` (holding `old`) in place; gives what it left.
  std::function<std::string(const std::string& path, const std::string& old)> write;
  bool replaced;  // the run may still replace it (nothing was written)
};

void PrintTo(const InPlace& c, std::ostream* os) { *os << c.name; }

// Writes `bytes` into the file at `path` from `at`, in place, as cp and
// editors that rewrite a file do: the same file, new contents.
void overwrite(const std::string& path, const std::string& bytes, int extra = 0) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | extra);
  if (fd < 0) throw std::runtime_error("open " + path);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("write " + path);
}

// A run with kArgs in `dir` whose read of the drawing stops where
// `pauseat` says (QUORNEL_PAUSEREAD of pauseread.cc: the pass, and a byte
// or "end"); `meanwhile` is called while it waits there, and the run then
// goes on to its end.
struct Paused {
  bool reached = false;  // the read paused; else `meanwhile` was never called
  Outcome outcome;
};

void runpaused(const std::string& dir, const std::string& pauseat,
               const std::function<void()>& meanwhile, Paused& run) {
  TempDir fifos;
  const std::string paused = fifos / "paused", go = fifos / "go";
  ASSERT_EQ(::mkfifo(paused.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // Both ends held here, so that neither open in the run waits.
  const int said = ::open(paused.c_str(), O_RDWR | O_CLOEXEC);
  const int gofd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(said, 0);
  ASSERT_GE(gofd, 0);
  Running r = startprocess(launch(dir, kArgs,
                                  {"LD_PRELOAD=" QUORNEL_PAUSEREAD, "QUORNEL_PAUSEREAD=" + pauseat,
                                   "QUORNEL_PAUSEREAD_DIR=" + fifos.path()}));
  pollfd p{said, POLLIN, 0};
  run.reached = ::poll(&p, 1, 60000) == 1;  // a bound for a broken hook, not a timing
  if (run.reached) {
    char byte;
    ASSERT_EQ(::read(said, &byte, 1), 1);
    meanwhile();
  }
  ASSERT_EQ(::write(gofd, "g", 1), 1);
  run.outcome = r.wait();
  ::close(said);
  ::close(gofd);
}

class ChangedInPlace : public testing::TestWithParam<InPlace> {};

TEST_P(ChangedInPlace, StaysAsTheWriterLeftIt) {
  const InPlace& c = GetParam();
  const std::string old = sampledrawing(1u << 20);
  TempDir t;
  const std::string path = t / "jwc_temp.txt";
  writefile(path, old);
  std::string left = old;
  Paused run;
  runpaused(t.path(), c.pauseat, [&] { left = c.write(path, old); }, run);
  const Outcome& e = run.outcome;
  ASSERT_TRUE(run.reached) << "the read never paused; standard error: " << e.err;
  const std::string now = readfile(path).value_or("<missing>");
  if (c.replaced) {
    EXPECT_EQ(e.exitcode, 0) << e.err;
    EXPECT_TRUE(now == through(old, kArgs)) << "not the new drawing";
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
    return;
  }
  EXPECT_EQ(e.exitcode, 255) << e.err;
  EXPECT_EQ(e.out, banner("File not replaced\n")) << escaped(e.out);
  EXPECT_EQ(e.err,
            "quornel: jwc_temp.txt changed during the run (another program wrote to it) and stays "
            "as that program left it; the new drawing is in temp.txt\n");
  EXPECT_TRUE(now == left) << "the writer's drawing was lost (" << now.size() << " bytes)";
  EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"jwc_temp.txt", "temp.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Neighbour, ChangedInPlace,
    testing::Values(
        // cp newer.txt jwc_temp.txt half way through the read: shorter.
        InPlace{"CopiedOverShorterDuringTheRead", "2:524288",
                [](const std::string& path, const std::string&) {
                  const std::string newer = sampledrawing(300u << 10, 99);
                  overwrite(path, newer, O_TRUNC);
                  return newer;
                },
                false},
        // The same length, bytes already read changed: only the times show it.
        InPlace{"RewrittenAtTheSameLengthDuringTheRead", "2:524288",
                [](const std::string& path, const std::string& old) {
                  std::string same = old;
                  for (std::size_t i = 1000; i < 1010; ++i) same[i] = same[i] == 'X' ? 'Y' : 'X';
                  overwrite(path, same);
                  return same;
                },
                false},
        // A record added once the run has read to the end.
        InPlace{"AppendedAfterTheRead", "2:end",
                [](const std::string& path, const std::string& old) {
                  const std::string record = "ch 1 2 3 4 \"APPENDED\r\n";
                  overwrite(path, record, O_APPEND);
                  return old + record;
                },
                false},
        InPlace{"TruncatedDuringTheRead", "2:524288",
                [](const std::string& path, const std::string& old) {
                  if (::truncate(path.c_str(), 4096) != 0) throw std::runtime_error("truncate");
                  return old.substr(0, 4096);
                },
                false},
        // Another reader changes nothing: the run replaces as always.
        InPlace{"OnlyReadMeanwhile", "2:524288",
                [](const std::string& path, const std::string& old) {
                  EXPECT_TRUE(readfile(path) == old);
                  return old;
                },
                true}),
    [](const testing::TestParamInfo<InPlace>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Programs that hold the drawing open for writing. One that has it so
// before the run (a descriptor, or a shared writable mapping, whose writes
// change no size nor time where the page was dirty already) may write at
// any moment: the run refuses it before it writes anything, and a dry run
// says so. One that opens it for writing, or truncates it, during the run
// (paused in its rewrite) changes it: exit 255, the new drawing in
// temp.txt, and the other program was let in at once, not kept waiting
// for the kernel's lease-break time (45 s by default).
struct Writer {
  const char* name;
  // Before the run: what the writer holds open (a descriptor or a mapping
  // of `size` bytes at `map`), or nothing for a writer that comes during it.
  std::function<void(const std::string& path, int& fd, char*& map, std::size_t size)> before;
  // During the run (null for a writer from before): what it does.
  std::function<void(const std::string& path)> during;
};

void PrintTo(const Writer& c, std::ostream* os) { *os << c.name; }

// A shared writable mapping of the whole file, its descriptor closed: the
// mapping alone keeps the file open for writing.
void mapshared(const std::string& path, int& fd, char*& map, std::size_t size, bool dirty) {
  const int f = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (f < 0) throw std::runtime_error("open " + path);
  void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
  ::close(f);
  if (m == MAP_FAILED) throw std::runtime_error("mmap " + path);
  map = static_cast<char*>(m);
  if (dirty) map[1000] = map[1000] == 'X' ? 'Y' : 'X';
  fd = -1;
}

const std::string kHeldForWriting =
    "another program has jwc_temp.txt open for writing; close it and run again";

class HeldForWriting : public testing::TestWithParam<Writer> {};

TEST_P(HeldForWriting, IsRefusedOrEndsAsAChangedDrawing) {
  const Writer& c = GetParam();
  const std::string old = sampledrawing(1u << 20);
  TempDir t;
  const std::string path = t / "jwc_temp.txt";
  writefile(path, old);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  if (c.before) {
    int fd = -1;
    char* map = nullptr;
    c.before(path, fd, map, old.size());
    const std::string held = readfile(path).value_or("<missing>");  // a dirty page shows here
    Outcome dry = run(t.path(), {"-n", "/sNEW"});
    Outcome e = run(t.path(), kArgs);
    if (map != nullptr) ::munmap(map, old.size());
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(dry.exitcode, 1);
    EXPECT_EQ(dry.err, "quornel: a run would fail: " + kHeldForWriting + "\n");
    EXPECT_EQ(e.exitcode, 1) << e.err;
    EXPECT_EQ(e.out, banner("File not open\n")) << escaped(e.out);
    EXPECT_EQ(e.err, "quornel: " + kHeldForWriting + "\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino) << "the drawing was replaced";
    EXPECT_TRUE(readfile(path) == held);
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
    return;
  }
  Paused run;
  runpaused(t.path(), "2:524288", [&] { c.during(path); }, run);
  const Outcome& e = run.outcome;
  ASSERT_TRUE(run.reached) << "the read never paused; standard error: " << e.err;
  EXPECT_EQ(e.exitcode, 255) << e.err;
  EXPECT_EQ(e.out, banner("File not replaced\n")) << escaped(e.out);
  EXPECT_EQ(e.err,
            "quornel: jwc_temp.txt changed during the run (another program wrote to it) and stays "
            "as that program left it; the new drawing is in temp.txt\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before.st_ino) << "the drawing was replaced";
  EXPECT_TRUE(readfile(t / "temp.txt") == through(old, kArgs));
}

// Opens `path` for writing as a program that must not be kept waiting: a
// first try that does not wait finds the run's lease (EWOULDBLOCK), which
// starts its break; the run must then let go at once. Gives the descriptor.
int openpastthelease(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(fd, 0) << "no lease on the drawing";
  EXPECT_EQ(errno, EWOULDBLOCK);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fd < 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // A bound for a lease never let go (the kernel's own is 45 s), not a timing.
  EXPECT_GE(fd, 0) << "the run kept the lease: " << std::strerror(errno);
  return fd;
}

INSTANTIATE_TEST_SUITE_P(
    Neighbour, HeldForWriting,
    testing::Values(
        Writer{"SharedMappingWithADirtyPage",
               [](const std::string& path, int& fd, char*& map, std::size_t size) {
                 mapshared(path, fd, map, size, true);
               },
               nullptr},
        Writer{"SharedMappingWithCleanPages",
               [](const std::string& path, int& fd, char*& map, std::size_t size) {
                 mapshared(path, fd, map, size, false);
               },
               nullptr},
        Writer{"DescriptorForWriting",
               [](const std::string& path, int& fd, char*&, std::size_t) {
                 fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
               },
               nullptr},
        Writer{"DescriptorForAppending",
               [](const std::string& path, int& fd, char*&, std::size_t) {
                 fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
               },
               nullptr},
        // Opened during the run and not written (yet): the run cannot know
        // what it will write, nor when.
        Writer{"OpenedForWritingDuringTheRun", nullptr,
               [](const std::string& path) {
                 const int fd = openpastthelease(path);
                 if (fd >= 0) ::close(fd);
               }},
        // Opened during the run and a byte already read written back as it
        // was: no size, nor (within the clock's step) time, need show it.
        Writer{"RewrittenInPlaceDuringTheRun", nullptr,
               [](const std::string& path) {
                 const int fd = openpastthelease(path);
                 const int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                 char byte;
                 if (fd >= 0 && ro >= 0 && ::pread(ro, &byte, 1, 1000) == 1) {
                   EXPECT_EQ(::pwrite(fd, &byte, 1, 1000), 1);
                 }
                 for (int f : {fd, ro}) {
                   if (f >= 0) ::close(f);
                 }
               }},
        // Truncated to its own length: nothing changes size, and a file
        // system need not touch the times.
        Writer{"TruncatedToItsLengthDuringTheRun", nullptr,
               [](const std::string& path) {
                 struct stat st;
                 ASSERT_EQ(::stat(path.c_str(), &st), 0);
                 EXPECT_EQ(::truncate(path.c_str(), st.st_size), 0);
               }}),
    [](const testing::TestParamInfo<Writer>& i) { return std::string(i.param.name); });

// A file system that gives no lease (NFS, FUSE): a program that has the
// drawing open for writing cannot be seen before the run, which goes on
// and replaces the drawing, with the checks of size and times alone.
TEST(HeldForWriting, WhereNoLeaseIsGivenTheRunGoesOn) {
  const std::string old = sampledrawing(64u << 10);
  TempDir t;
  const std::string path = t / "jwc_temp.txt";
  writefile(path, old);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Outcome e = run(t.path(), kArgs, {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=lease"});
  ::close(fd);
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(e.err, "");
  EXPECT_TRUE(readfile(path) == through(old, kArgs));
}

// ---------------------------------------------------------------------------
// Standard input, output or error closed when the run starts: the files of
// the run must not take their numbers, or the banner and the warnings (a
// Ctrl-Z that ends the drawing early, no '#' line) are written into the new
// drawing. The drawing is exactly what a run with all three open makes.
TEST(ClosedDescriptors, NothingOfQuornelsOwnEndsInTheDrawing) {
  // No '#' line, and a Ctrl-Z with a record after it: two warnings.
  const std::string old = "ch 0 0 1 0 \"OLD\r\nch 5 5 1 0 \"TWO\r\n\x1a" "ch 9 9 1 0 \"GONE\r\n";
  const std::string fresh = through(old, kArgs);
  ASSERT_EQ(fresh.find("quornel"), std::string::npos);
  for (const char* closed : {"<&- >&- 2>&-", "2>&-", ">&-", "<&- 2>&-"}) {
    SCOPED_TRACE(closed);
    TempDir t;
    writefile(t / "jwc_temp.txt", old);
    Launch l = launch(t.path(), {});
    l.argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closed, QUORNEL_EXE};
    l.argv.insert(l.argv.end(), kArgs.begin(), kArgs.end());
    Outcome e = quornel::testing::runprocess(l);
    EXPECT_EQ(e.exitcode, 0) << e.err;
    const std::string now = readfile(t / "jwc_temp.txt").value_or("<missing>");
    EXPECT_EQ(now.find("quornel"), std::string::npos) << escaped(now, 400);
    EXPECT_EQ(now.find("Quornel"), std::string::npos) << escaped(now, 400);
    EXPECT_EQ(now, fresh) << escaped(now, 400);
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
  }
}

// ---------------------------------------------------------------------------
// Drawings of another owner and of nobody's own, run as nobody (through
// setpriv, in a group where the row says) in a directory nobody may write.
// One that nobody may not write is refused as before; one that nobody may
// write but whose owner or group the new drawing could not be given
// (group rights, an ACL entry, a set-group-ID directory) is refused too,
// before anything is written: exit 1, nothing touched, not even a
// leftover, and a dry run says the same. Nobody's own drawing comes back
// with its mode exactly, set-user-ID and set-group-ID included, which
// the run's writes would clear were the mode set before them.
constexpr uid_t kDaemon = 1;
constexpr gid_t kStaff = 50;

struct Owned {
  const char* name;
  uid_t owner;
  gid_t group;
  unsigned mode;
  bool acl = false;        // an ACL entry gives nobody rw-
  bool setgiddir = false;  // the directory is root:staff 2775, not nobody's own
  bool staff = false;      // nobody runs in the group staff
  const char* refusal = nullptr;  // the reason of a refused run, or none: replaced
};

void PrintTo(const Owned& c, std::ostream* os) { *os << c.name; }

const char kNotWritable[] = "jwc_temp.txt: Permission denied";
const char kRoots[] =
    "jwc_temp.txt belongs to root; a run by nobody would make nobody its owner: run quornel as root";
const char kDaemons[] = "jwc_temp.txt belongs to daemon; a run by nobody would make nobody its "
                        "owner: run quornel as daemon";
const char kStaffs[] = "jwc_temp.txt belongs to the group staff; a run by nobody, who is not in "
                       "it, would give it another group: run quornel as a member of staff";

class Owners : public testing::TestWithParam<Owned> {};

TEST_P(Owners, AreKeptOrTheDrawingIsNotReplaced) {
  const Owned& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another owner";
  const AsNobody as;
  if (!as.ok) GTEST_SKIP() << "cannot drop root to nobody here (setpriv missing or refused)";
  const std::string old = sampledrawing(64u << 10), fresh = through(old, kArgs);
  TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  const std::string w = t / "work", f = w + "/jwc_temp.txt";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  if (c.setgiddir) {
    ASSERT_EQ(::chown(w.c_str(), 0, kStaff), 0);
    ASSERT_EQ(::chmod(w.c_str(), 02775), 0);
  } else {
    ASSERT_EQ(::chown(w.c_str(), kNobody, kNobody), 0);
  }
  writefile(f, old);
  writefile(w + "/.quornel-0123456789ab", "left by a killed run");
  ASSERT_EQ(::chown((w + "/.quornel-0123456789ab").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(f.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
  if (c.acl) {
    const std::string acl = quornel::testing::nobodyacl();
    if (::setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    }
  }
  struct stat before;
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  std::vector<std::string> prefix = as.prefix;
  if (c.staff) prefix.back() = "--groups=" + std::to_string(kStaff);
  auto asnobody = [&](const std::vector<std::string>& args) {
    Launch l = launch(w, args);
    l.argv.insert(l.argv.begin(), prefix.begin(), prefix.end());
    return quornel::testing::runprocess(l);
  };
  Outcome dry = asnobody({"-n", "/sNEW TEXT"});
  Outcome e = asnobody(kArgs);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  if (c.refusal != nullptr) {
    EXPECT_EQ(dry.exitcode, 1);
    if ((c.mode & 04) != 0) {  // else nobody may not even read it, and the open says so
      EXPECT_EQ(dry.err, std::string("quornel: a run would fail: ") + c.refusal + "\n");
    }
    EXPECT_EQ(e.exitcode, 1);
    EXPECT_EQ(e.out, banner("File not open\n")) << escaped(e.out);
    EXPECT_EQ(e.err, std::string("quornel: ") + c.refusal + "\n");
    EXPECT_TRUE(readfile(f) == old);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(listdir(w), (std::vector<std::string>{".quornel-0123456789ab", "jwc_temp.txt"}));
    return;
  }
  EXPECT_EQ(dry.exitcode, 0) << dry.err;
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(e.err, "");
  EXPECT_TRUE(readfile(f) == fresh);
  EXPECT_NE(st.st_ino, before.st_ino);
  EXPECT_EQ(st.st_uid, c.owner);
  EXPECT_EQ(st.st_gid, c.group);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, Owners,
    testing::Values(
        // Nobody may not write them.
        Owned{"RootsOwn0644", 0, 0, 0644, false, false, false, kNotWritable},
        Owned{"RootsOwn0444", 0, 0, 0444, false, false, false, kNotWritable},
        Owned{"RootsOwn0640", 0, 0, 0640, false, false, false, kNotWritable},
        // Nobody may write them, but they are not nobody's to give away.
        Owned{"RootsWritableByAll", 0, 0, 0666, false, false, false, kRoots},
        Owned{"RootsWritableByAllSetId", 0, 0, 06666, false, false, false, kRoots},
        Owned{"AnotherOwnersGroupWritable", kDaemon, kStaff, 0664, false, false, true, kDaemons},
        Owned{"AnotherOwnersWritableThroughAnAcl", kDaemon, kDaemon, 0660, true, false, false,
              kDaemons},
        Owned{"AnotherOwnersInASetGroupIdDirectory", kDaemon, kStaff, 0664, false, true, true,
              kDaemons},
        // Nobody's own, of a group nobody is not in: the group could not follow.
        Owned{"OwnOfAGroupNotOurs", kNobody, kStaff, 0664, false, false, false, kStaffs},
        // Nobody's own: every bit kept.
        Owned{"Own6755", kNobody, kNobody, 06755},
        Owned{"Own2755", kNobody, kNobody, 02755},
        Owned{"Own4755", kNobody, kNobody, 04755},
        Owned{"Own2644", kNobody, kNobody, 02644},
        Owned{"OwnOfOurOtherGroup2775", kNobody, kStaff, 02775, false, false, true},
        Owned{"OwnInASetGroupIdDirectory6755", kNobody, kNobody, 06755, false, true, true}),
    [](const testing::TestParamInfo<Owned>& i) { return std::string(i.param.name); });

// A file system that takes no attributes: the run goes on, and says once
// what the new drawing could not keep.
TEST(Rights, WhatTheFileSystemRefusesIsSaidOnce) {
  const std::string old = sampledrawing(64u << 10), fresh = through(old, kArgs);
  TempDir t;
  const std::string f = t / "jwc_temp.txt";
  writefile(f, old);
  const std::string acl = quornel::testing::nobodyacl();
  if (::setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(f.c_str(), "user.drawn.by", "host", 4, 0) != 0) {
    GTEST_SKIP() << "no ACLs or user attributes on this file system: " << std::strerror(errno);
  }
  Outcome e = run(t.path(), kArgs, {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=xattr"});
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_TRUE(readfile(f) == fresh);
  const std::string a = "quornel: warning: the file system did not let the new drawing keep the "
                        "old one's ACL, user.drawn.by: Operation not supported\n",
                    b = "quornel: warning: the file system did not let the new drawing keep the "
                        "old one's user.drawn.by, ACL: Operation not supported\n";
  EXPECT_TRUE(e.err == a || e.err == b) << e.err;
  // The group bits, which were the mask, narrowed to the group's own (r--).
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0070, 0040u);
}

// ---------------------------------------------------------------------------
// Locks held by something that is not a run (flock(1), a dry run whose
// report nobody reads): the run says that a program holds the lock, not
// that a quornel does. A dry run shares the lock with other dry runs and
// with any shared holder, and waits for one held alone.
TEST(Locks, HeldByAnotherProgramAndSharedByDryRuns) {
  const std::string old = sampledrawing(64u << 10);
  struct Case {
    const char* holds;  // "." or "jwc_temp.txt"
    int how;            // LOCK_SH or LOCK_EX
    bool dry;
    bool passes;
  };
  const std::string kHeld =
      "quornel: another program holds the lock on this directory; QUORNEL_WAIT=0 does not wait "
      "for it, and nothing was changed\n";
  for (const Case& c : {Case{".", LOCK_SH, true, true}, Case{"jwc_temp.txt", LOCK_SH, true, true},
                        Case{".", LOCK_EX, true, false}, Case{"jwc_temp.txt", LOCK_EX, true, false},
                        Case{".", LOCK_SH, false, false}, Case{"jwc_temp.txt", LOCK_SH, false, false},
                        Case{".", LOCK_EX, false, false}}) {
    SCOPED_TRACE(std::string(c.holds) + (c.how == LOCK_SH ? " shared" : " alone") +
                 (c.dry ? ", dry run" : ", run"));
    TempDir t;
    writefile(t / "jwc_temp.txt", old);
    int held = ::open((t / c.holds).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, c.how), 0);
    Outcome e = run(t.path(), c.dry ? std::vector<std::string>{"-n", "/sNEW"} : kArgs,
                    {"QUORNEL_WAIT=0"});
    ::close(held);
    EXPECT_EQ(e.exitcode, c.passes ? 0 : 1) << e.err;
    if (!c.passes) {
      EXPECT_EQ(e.out, c.dry ? "File not open\n" : banner("File not open\n")) << escaped(e.out);
      EXPECT_EQ(e.err, kHeld);
    }
    EXPECT_EQ(readfile(t / "jwc_temp.txt"), old);
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
  }
}

// A QUORNEL_WAIT with control bytes in it is shown escaped, as a dry run
// shows a text, so that it cannot move the terminal's cursor.
TEST(Locks, ABadWaitIsShownEscaped) {
  TempDir t;
  writefile(t / "jwc_temp.txt", sampledrawing(8u << 10));
  Outcome e = run(t.path(), kArgs, {"QUORNEL_WAIT=5\x1b[2J\r"});
  EXPECT_EQ(e.exitcode, 0);
  EXPECT_EQ(e.err,
            "quornel: QUORNEL_WAIT=5\\x1B[2J\\x0D is no whole number of seconds from 0 to 3600; "
            "waiting up to 60 s\n");
}

// ---------------------------------------------------------------------------
// The directory cannot be opened again once the lock holds it (no
// descriptor left): the sync goes through the lock's own descriptor.
TEST(DirectorySync, ThroughTheLocksDescriptorWhenTheDirectoryCannotBeOpenedAgain) {
  const std::string old = sampledrawing(64u << 10), fresh = through(old, kArgs);
  TempDir t, logs;
  writefile(t / "jwc_temp.txt", old);
  Outcome e = run(t.path(), kArgs,
                  {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=reopen",
                   "QUORNEL_WITHOUT_LOG=" + (logs / "log")});
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(e.err, "");
  EXPECT_TRUE(readfile(t / "jwc_temp.txt") == fresh);
  EXPECT_EQ(readfile(logs / "log").value_or(""),
            "filesync " + std::to_string(fresh.size()) + "\nrename jwc_temp.txt\ndirsync\n");
}

// The steps that make the new drawing survive a power loss, in their
// order: the work file complete and synced, then renamed over the
// exchange file, then the directory that holds the new name synced. A
// small drawing goes on one thread; a large one is written behind, by a
// thread whose last block must be out before the sync.
TEST(DirectorySync, AfterTheRenameOfTheSyncedWorkFile) {
  for (std::size_t bytes : {std::size_t{8} << 10, (std::size_t{6} << 20) / kShrink}) {
    SCOPED_TRACE(bytes);
    const std::string old = sampledrawing(bytes), fresh = through(old, kArgs);
    TempDir t, logs;
    writefile(t / "jwc_temp.txt", old);
    Outcome e = run(t.path(), kArgs,
                    {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT_LOG=" + (logs / "log")});
    EXPECT_EQ(e.exitcode, 0) << e.err;
    EXPECT_TRUE(readfile(t / "jwc_temp.txt") == fresh);
    EXPECT_EQ(readfile(logs / "log").value_or(""),
              "filesync " + std::to_string(fresh.size()) + "\nrename jwc_temp.txt\ndirsync\n");
  }
}

// A directory this user may search and write but not read (mode 0311):
// neither it nor its lock can be opened, and the run says once that the
// new name may not survive a power loss. Root reads every directory, so
// the run drops to nobody.
TEST(DirectorySync, NoneToBeHadIsSaidOnce) {
  const AsNobody as;
  if (!as.ok) GTEST_SKIP() << "cannot drop root to nobody here (setpriv missing or refused)";
  const std::string old = sampledrawing(64u << 10), fresh = through(old, kArgs);
  TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  const std::string w = t / "work";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  writefile(w + "/jwc_temp.txt", old);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(w.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((w + "/jwc_temp.txt").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(w.c_str(), 0311), 0);
  Launch l = launch(w, kArgs);
  l.argv.insert(l.argv.begin(), as.prefix.begin(), as.prefix.end());
  Outcome e = quornel::testing::runprocess(l);
  ::chmod(w.c_str(), 0755);
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(e.err,
            "quornel: warning: this directory cannot be opened to sync it: the new name may not "
            "survive a power loss\n");
  EXPECT_TRUE(readfile(w + "/jwc_temp.txt") == fresh);
}

// ---------------------------------------------------------------------------
// A dry run whose standard output is a non-blocking pipe, read only once
// it is full: the run waits for room instead of failing with EAGAIN, and
// the whole report arrives.
TEST(DryRun, WaitsForANonBlockingOutput) {
  TempDir t;
  writefile(t / "jwc_temp.txt", sampledrawing(2u << 20));
  Outcome ref = run(t.path(), {"-n", "/sNEW"});
  ASSERT_EQ(ref.exitcode, 0) << ref.err;
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  const int room = ::fcntl(p[1], F_GETPIPE_SZ);
  ASSERT_GT(ref.out.size(), static_cast<std::size_t>(room) * 2) << "too short a report";
  ASSERT_EQ(::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  const std::string script = "cd \"$1\" && exec \"$0\" -n /sNEW 2>/dev/null";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), QUORNEL_EXE, t.path().c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  // Not read until the pipe is full (or the run has ended, as old code did
  // at its first EAGAIN).
  int status = 0;
  bool ended = false;
  for (int available = 0; available < room;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::ioctl(p[0], FIONREAD, &available), 0);
  }
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(out == ref.out) << out.size() << " of " << ref.out.size() << " bytes";
}

}  // namespace
}  // namespace reliability
