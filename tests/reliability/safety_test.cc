// The drawing is never lost, whatever stands in the directory, whoever else
// runs there and whatever the process meets: links and FIFOs under either
// name, a second run at the same moment, too little memory, a file size
// limit, a standard output nobody reads, and interrupts. Each run ends in
// its message and exit status (or, for an interrupt, as the signal ends a
// process), and leaves the drawing old or completely new, never a
// "temp.txt" behind.
//
// Every run starts as a shell would start it (every signal at its default,
// SIGXFSZ included, none blocked), through the shared process harness,
// which also sets the limits, sends signals at chosen moments and lets
// several runs go at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/acl.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kArgs{"/sNEW TEXT", "/h1"};

using quornel::testing::Launch;
using quornel::testing::Outcome;
using quornel::testing::Running;
using quornel::testing::startprocess;

// One start of quornel with `args` in `dir`, its standard error taken; the
// limits and the kind of standard output are the caller's to add.
Launch launch(const std::string& dir, const std::vector<std::string>& args = kArgs) {
  Launch l;
  l.argv = {QUORNEL_EXE};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.dir = dir;
  l.takeerr = true;
  l.alarmseconds = 120;  // a hang ends, and shows as SIGALRM
  return l;
}

Outcome run(const Launch& l) { return quornel::testing::runprocess(l); }

Outcome run(const std::string& dir, const std::vector<std::string>& args = kArgs) {
  return run(launch(dir, args));
}

// What a directory holds: regular files by their bytes, a symbolic link as
// "-> target", a FIFO as "fifo", a directory as "dir".
using Listing = std::map<std::string, std::string>;

Listing look(const std::string& dir) {
  Listing l;
  for (const std::string& name : listdir(dir)) {
    std::string p = dir + "/" + name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(p.c_str(), target, sizeof target);
      l[name] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISFIFO(st.st_mode)) {
      l[name] = "fifo";
    } else if (S_ISDIR(st.st_mode)) {
      l[name] = "dir";
    } else {
      l[name] = readfile(p).value_or("<unreadable>");
    }
  }
  return l;
}

std::string show(const Listing& l, const std::string& old, const std::string& fresh) {
  std::string s;
  for (const auto& [name, what] : l) {
    s += name + ": " +
         (what == old     ? "the old drawing"
          : what == fresh ? "the new drawing"
                          : escaped(what, 60)) +
         "\n";
  }
  return s;
}

// The old drawing and what a plain run makes of it.
struct Drawings {
  std::string old, fresh;
};

Drawings drawings(std::size_t bytes, const std::vector<std::string>& args = kArgs) {
  Drawings d{sampledrawing(bytes), {}};
  TempDir ref;
  writefile(ref / "jwc_temp.txt", d.old);
  Outcome e = run(ref.path(), args);
  if (e.exitcode != 0) throw std::runtime_error("the reference run failed: " + e.err);
  d.fresh = readfile(ref / "jwc_temp.txt").value();
  return d;
}

const Drawings& small() {
  static const Drawings d = drawings(64u << 10);
  return d;
}

std::string fails(const char* message) { return std::string(kBanner) + message; }

// ---------------------------------------------------------------------------
// Links, FIFOs and directories under either name. Old code followed a link
// named "temp.txt" (to the drawing, which it emptied while reading it; or
// to anyone's file, which it overwrote), emptied the drawing through a hard
// link, and blocked for ever on a FIFO.
struct Planted {
  const char* name;
  // Makes the work directory `w` (holding the old drawing as jwc_temp.txt)
  // hostile; `outside` is a directory beside it for files that are not the
  // drawing's.
  std::function<void(const std::string& w, const std::string& outside)> plant;
  int exitcode;
  const char* message;  // after the banner; "" for a success
  const char* reason;   // the standard error line; "" for none
  // What the work directory must hold afterwards; "old" and "new" stand for
  // the drawings.
  Listing want;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class Links : public testing::TestWithParam<Planted> {};

TEST_P(Links, NeverLoseTheDrawingNorWriteThroughAName) {
  const Planted& p = GetParam();
  const Drawings& d = small();
  TempDir t;
  const std::string w = t / "work", outside = t / "outside";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  writefile(w + "/jwc_temp.txt", d.old);
  writefile(outside + "/third.txt", "someone else's file\r\n");
  p.plant(w, outside);
  // A FIFO's writer, held open for the length of the run: a reader that
  // opened it would wait for data that never comes, not for a writer.
  int writer = -1;
  struct stat st;
  if (::lstat((w + "/jwc_temp.txt").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    writer = ::open((w + "/jwc_temp.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
  }

  Outcome e = run(w);
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(e.signal, 0) << "ended by a signal (SIGALRM: it hung)";
  EXPECT_EQ(e.exitcode, p.exitcode);
  EXPECT_EQ(e.out, fails(p.message)) << escaped(e.out);
  EXPECT_EQ(e.err, *p.reason ? std::string("quornel: ") + p.reason + "\n" : "");
  Listing want = p.want;
  for (auto& [name, what] : want) {
    if (what == "old") what = d.old;
    if (what == "new") what = d.fresh;
  }
  Listing got = look(w);
  EXPECT_TRUE(got == want) << show(got, d.old, d.fresh);
  EXPECT_EQ(readfile(outside + "/third.txt"), "someone else's file\r\n");
}

void link(const std::string& target, const std::string& at) {
  if (::symlink(target.c_str(), at.c_str()) != 0) throw std::runtime_error("symlink " + at);
}

INSTANTIATE_TEST_SUITE_P(
    Safety, Links,
    testing::Values(
        Planted{
            "WorkNameLinksToTheDrawing",
            [](const std::string& w, const std::string&) { link("jwc_temp.txt", w + "/temp.txt"); },
            0,
            "",
            "",
            {{"jwc_temp.txt", "new"}}},
        Planted{"WorkNameIsAHardLinkToTheDrawing",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::link((w + "/jwc_temp.txt").c_str(), (w + "/temp.txt").c_str()), 0);
                },
                0,
                "",
                "",
                {{"jwc_temp.txt", "new"}}},
        // The drawing's only name is "temp.txt": it is never removed.
        Planted{"DrawingNameLinksToTheWorkName",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::rename((w + "/jwc_temp.txt").c_str(), (w + "/temp.txt").c_str()), 0);
                  link("temp.txt", w + "/jwc_temp.txt");
                },
                1,
                "File not open\n",
                "temp.txt: holds the drawing itself, which jwc_temp.txt links to",
                {{"jwc_temp.txt", "-> temp.txt"}, {"temp.txt", "old"}}},
        Planted{"WorkNameLinksToSomeoneElsesFile",
                [](const std::string& w, const std::string&) {
                  link("../outside/third.txt", w + "/temp.txt");
                },
                0,
                "",
                "",
                {{"jwc_temp.txt", "new"}}},
        Planted{"WorkNameIsAFifo",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::mkfifo((w + "/temp.txt").c_str(), 0644), 0);
                },
                0,
                "",
                "",
                {{"jwc_temp.txt", "new"}}},
        Planted{"WorkNameIsADirectory",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::mkdir((w + "/temp.txt").c_str(), 0755), 0);
                },
                1,
                "File not open\n",
                "temp.txt: Is a directory",
                {{"jwc_temp.txt", "old"}, {"temp.txt", "dir"}}},
        Planted{"DrawingIsAFifoWithAWriter",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::unlink((w + "/jwc_temp.txt").c_str()), 0);
                  ASSERT_EQ(::mkfifo((w + "/jwc_temp.txt").c_str(), 0644), 0);
                },
                1,
                "File not open\n",
                "jwc_temp.txt: not a regular file",
                {{"jwc_temp.txt", "fifo"}}},
        Planted{"DrawingLinksToDevZero",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::unlink((w + "/jwc_temp.txt").c_str()), 0);
                  link("/dev/zero", w + "/jwc_temp.txt");
                },
                1,
                "File not open\n",
                "jwc_temp.txt: not a regular file",
                {{"jwc_temp.txt", "-> /dev/zero"}}},
        Planted{"DrawingIsADirectory",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::unlink((w + "/jwc_temp.txt").c_str()), 0);
                  ASSERT_EQ(::mkdir((w + "/jwc_temp.txt").c_str(), 0755), 0);
                },
                1,
                "File not open\n",
                "jwc_temp.txt: Is a directory",
                {{"jwc_temp.txt", "dir"}}},
        // As with every tool that replaces a file by renaming, a second
        // hard link keeps the old drawing.
        Planted{"DrawingHasASecondHardLink",
                [](const std::string& w, const std::string&) {
                  ASSERT_EQ(::link((w + "/jwc_temp.txt").c_str(), (w + "/copy.txt").c_str()), 0);
                },
                0,
                "",
                "",
                {{"jwc_temp.txt", "new"}, {"copy.txt", "old"}}}),
    [](const testing::TestParamInfo<Planted>& i) { return std::string(i.param.name); });

// A symbolic link named "jwc_temp.txt" gives way to the new drawing; its
// target keeps the old one.
TEST(LinkTarget, KeepsTheOldDrawing) {
  const Drawings& d = small();
  TempDir t;
  const std::string w = t / "work";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  writefile(t / "drawing.txt", d.old);
  link("../drawing.txt", w + "/jwc_temp.txt");
  Outcome e = run(w);
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(look(w), (Listing{{"jwc_temp.txt", d.fresh}}));
  EXPECT_EQ(readfile(t / "drawing.txt"), d.old);
}

// ---------------------------------------------------------------------------
// The new drawing keeps the old one's permission bits and owner, also on
// a file system without ACLs, where the work file's own ACL cannot be
// removed and the mode bits alone carry the rights.
TEST(Permissions, ModeAndOwnerAreKept) {
  const Drawings& d = small();
  for (const char* without : {"", "acl"})
  for (unsigned mode : {0640u, 0600u, 0604u, 0644u}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    SCOPED_TRACE(std::string(octal) + (*without ? " without " : "") + without);
    std::vector<std::string> env;
    if (*without) env = {"LD_PRELOAD=" QUORNEL_WITHOUT, std::string("QUORNEL_WITHOUT=") + without};
    TempDir t;
    const std::string f = t / "jwc_temp.txt";
    writefile(f, d.old);
    ASSERT_EQ(::chmod(f.c_str(), mode), 0);
    // Root may give the drawing away, and the new one must follow it.
    const bool owned = ::geteuid() == 0 && ::chown(f.c_str(), 1234, 4321) == 0;
    struct stat before;
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    Launch l = launch(t.path());
    l.env = env;
    Outcome e = run(l);
    ASSERT_EQ(e.exitcode, 0) << e.err;
    struct stat after;
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (owned) {
      EXPECT_EQ(after.st_uid, 1234u);
    }
    EXPECT_NE(after.st_ino, before.st_ino) << "the drawing was replaced, not rewritten in place";
    EXPECT_EQ(readfile(f), d.fresh);
  }
}

// Rights beyond the mode bits stay with the new drawing: an ACL entry for
// another user, with the owning group's own entry (r--) under a wider mask
// (rw-), and a user attribute. Old code dropped both, and its group bits,
// taken from the mask, gave the owning group rw-.
TEST(Permissions, AclEntriesAndUserAttributesAreKept) {
  const Drawings& d = small();
  TempDir t;
  const std::string f = t / "jwc_temp.txt";
  writefile(f, d.old);
  const std::string acl = quornel::testing::nobodyacl();
  if (::setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  const bool user = ::setxattr(f.c_str(), "user.drawn.by", "host", 4, 0) == 0;
  Outcome e = run(t.path());
  ASSERT_EQ(e.exitcode, 0) << e.err;
  EXPECT_EQ(readfile(f), d.fresh);
  EXPECT_EQ(quornel::testing::xattrvalue(f.c_str(), "system.posix_acl_access"), acl)
      << "the ACL was not kept whole";
  if (user) {
    EXPECT_EQ(quornel::testing::xattrvalue(f.c_str(), "user.drawn.by"), "host");
  } else {
    std::printf("no user attributes on this file system: not tried\n");
  }
}

// ---------------------------------------------------------------------------
// Two runs in one directory at once, many times, the second started at
// different moments of the first: the second waits for the first and
// works on what it left. Old code let both write the same "temp.txt" and
// now and then left a drawing mixed from both, or cut short, while one of
// them reported success.
TEST(SecondRun, WaitsAndWorksOnTheDrawingTheFirstLeft) {
  const std::vector<std::string> a{"/sFIRST RUN", "/h1"}, b{"/s\x82\xa0\x82\xa2", "/h2"};
  const std::size_t bytes = (4u << 20) / kShrink;
  const std::string old = sampledrawing(bytes);
  auto through = [](const std::string& input, const std::vector<std::string>& args) {
    TempDir ref;
    writefile(ref / "jwc_temp.txt", input);
    auto start = Clock::now();
    Outcome e = run(ref.path(), args);
    if (e.exitcode != 0) throw std::runtime_error("reference run failed");
    return std::make_pair(readfile(ref / "jwc_temp.txt").value(), Clock::now() - start);
  };
  auto [aold, span] = through(old, a);
  const std::string bold = through(old, b).first, baold = through(aold, b).first,
                    abold = through(bold, a).first;
  ASSERT_NE(baold, abold);

  std::mt19937 random(7);
  const auto reach = std::chrono::duration_cast<std::chrono::microseconds>(span) * 3 / 2;
  int bothorders[2] = {0, 0};
  TempDir t;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    emptydir(t.path());
    writefile(t / "jwc_temp.txt", old);
    const auto offset = std::chrono::microseconds(random() % (reach.count() + 1));
    Running first = startprocess(launch(t.path(), a));
    std::this_thread::sleep_for(offset);
    Running second = startprocess(launch(t.path(), b));
    Outcome ea = first.wait(), eb = second.wait();
    const std::string now = readfile(t / "jwc_temp.txt").value_or("<missing>");
    // Every status tells the truth about the drawing it leaves ...
    ASSERT_TRUE(now == old || now == aold || now == bold || now == baold || now == abold)
        << "the drawing is none of the five it may be (" << now.size() << " bytes)";
    if (ea.exitcode == 0 && eb.exitcode == 0) {
      EXPECT_TRUE(now == baold || now == abold);
    } else if (ea.exitcode == 0) {
      EXPECT_EQ(now, aold);
    } else if (eb.exitcode == 0) {
      EXPECT_EQ(now, bold);
    }
    // ... and as the second waits, both succeed, one after the other.
    EXPECT_EQ(ea.exitcode, 0) << ea.out << ea.err;
    EXPECT_EQ(eb.exitcode, 0) << eb.out << eb.err;
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
    ++bothorders[now == abold ? 1 : 0];
  }
  // Not a requirement, but a sign that the offsets really overlapped runs.
  std::printf("second run finished first in %d of 40 rounds\n", bothorders[1]);
}

// ---------------------------------------------------------------------------
// Too little memory at many levels, from a limit under which the command
// cannot start at all to one that is enough: exit 0 with the new drawing,
// or exit 1 with "File not read" or "File not written", the old drawing and
// no "temp.txt". Old code died of an uncaught std::bad_alloc (SIGABRT) and
// left its partial "temp.txt".
TEST(Exhaustion, AddressSpaceLimits) {
#ifdef QUORNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
  const Drawings d = drawings(20u << 20);
  TempDir t;
  int started = 0, succeeded = 0, failed = 0;
  for (long long mib = 2; mib <= 512; mib = mib * 5 / 4 + 1) {
    SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
    emptydir(t.path());
    Launch help = launch(t.path(), {"/?"}), l = launch(t.path());
    help.aslimit = l.aslimit = mib << 20;
    if (run(help).exitcode != 0) continue;  // cannot even start: not the command's doing
    ++started;
    writefile(t / "jwc_temp.txt", d.old);
    Outcome e = run(l);
    ASSERT_EQ(e.signal, 0) << "ended by a signal; standard error: " << e.err;
    const std::string now = readfile(t / "jwc_temp.txt").value_or("<missing>");
    if (e.exitcode == 0) {
      ++succeeded;
      EXPECT_TRUE(now == d.fresh);
      EXPECT_EQ(e.err, "");
    } else {
      ++failed;
      EXPECT_EQ(e.exitcode, 1);
      EXPECT_TRUE(e.out == fails("File not read\n") || e.out == fails("File not written\n"))
          << escaped(e.out);
      EXPECT_NE(e.err, "");
      EXPECT_TRUE(now == d.old);
    }
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
  }
  std::printf("%d limits: %d enough, %d too little\n", started, succeeded, failed);
  EXPECT_GT(succeeded, 0);
  if (failed == 0) std::printf("no limit made a run fail: the failure path went untried\n");
}

// A file size limit with SIGXFSZ at its default: once past the limit, a
// write fails instead of the signal ending the process (old code died of
// SIGXFSZ and left a partial "temp.txt").
TEST(Exhaustion, FileSizeLimitWithTheSignalAtItsDefault) {
  const Drawings& d = small();
  for (long long limit : {0LL, 1000LL, 40000LL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TempDir t;
    writefile(t / "jwc_temp.txt", d.old);
    Launch l = launch(t.path());
    l.fsizelimit = limit;
    l.keepsigxfsz = true;
    Outcome e = run(l);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitcode, 1);
    EXPECT_EQ(e.out, fails("File not written\n")) << escaped(e.out);
    EXPECT_EQ(e.err, "quornel: work file: File too large\n");
    EXPECT_EQ(look(t.path()), (Listing{{"jwc_temp.txt", d.old}}));
  }
}

// A standard output nobody reads: the banner's write fails, and the run
// goes on as if it had been read (old code died of SIGPIPE at the banner).
// The usage, the version and the report of a dry run are lost the same way
// and end quietly with exit status 1, as `quornel --help | head -1` should
// (old code died of SIGPIPE there too, before it ignored the signal, and
// then said "write error: Broken pipe").
TEST(Exhaustion, StandardOutputWithNoReader) {
  const Drawings& d = small();
  struct Case {
    std::vector<std::string> args;
    bool rewrites;  // the drawing is the new one afterwards, or untouched
  };
  // The banner is a courtesy to the host, and its loss changes nothing; the
  // help, the version and the report are what was asked for, and their
  // loss is a failure, without a word: the reader went away on purpose.
  for (const Case& c : {Case{kArgs, true}, Case{{"--help"}, false}, Case{{"--version"}, false},
                        Case{{"-n", "/sX"}, false}}) {
    SCOPED_TRACE(c.args[0]);
    TempDir t;
    writefile(t / "jwc_temp.txt", d.old);
    Launch l = launch(t.path(), c.args);
    l.deadstdout = true;
    Outcome e = run(l);
    EXPECT_EQ(e.signal, 0) << strsignal(e.signal);
    EXPECT_EQ(e.exitcode, c.rewrites ? 0 : 1);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(look(t.path()), (Listing{{"jwc_temp.txt", c.rewrites ? d.fresh : d.old}}));
  }
}

// ---------------------------------------------------------------------------
// Every signal that ends a process and can be caught, at many moments of a
// run on a large drawing: before the replacement the process ends by the
// signal and removes its work file first; after it, the run ends normally.
// Old code left a partial "temp.txt" behind (for SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM and the others after SIGHUP until it caught them too).
TEST(Interrupts, RemoveTheWorkFileAndEndAsTheSignal) {
  // SIGQUIT and SIGXCPU would leave a core file in the directory.
  struct rlimit nocore {0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &nocore), 0);
  const Drawings d = drawings((16u << 20) / kShrink);
  TempDir ref;
  writefile(ref / "jwc_temp.txt", d.old);
  auto start = Clock::now();
  ASSERT_EQ(run(ref.path()).exitcode, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);

  std::mt19937 random(11);
  TempDir t;
  int bysignal = 0, finished = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                  SIGXCPU}) {
    for (int i = 0; i < 12; ++i) {
      // A few right at the start, the rest spread over the run and past it.
      const auto at =
          std::chrono::microseconds(i < 2 ? i * 200 : random() % (span.count() * 5 / 4 + 1));
      // Every other run without nameless files, so that its work file has
      // a name from the start that the signal must remove.
      const bool named = i % 2 == 1;
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(at.count()) + " us" +
                   (named ? ", work file named from the start" : ""));
      emptydir(t.path());
      writefile(t / "jwc_temp.txt", d.old);
      Launch l = launch(t.path());
      if (named) l.env = {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=tmpfile"};
      Running c = startprocess(l);
      std::this_thread::sleep_for(at);
      c.signal(sig);
      Outcome e = c.wait();
      const std::string now = readfile(t / "jwc_temp.txt").value_or("<missing>");
      if (e.signal != 0) {
        ++bysignal;
        EXPECT_EQ(e.signal, sig);
        EXPECT_TRUE(now == d.old) << "ended by the signal, yet the drawing is not the old one";
      } else {
        ++finished;
        EXPECT_EQ(e.exitcode, 0) << e.err;
        EXPECT_TRUE(now == d.fresh);
      }
      EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
    }
  }
  std::printf("%d runs ended by the signal, %d finished first\n", bysignal, finished);
  EXPECT_GT(bysignal, 0);
}

}  // namespace
}  // namespace reliability
