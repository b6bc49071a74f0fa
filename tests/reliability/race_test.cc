// Every replacement is the run's own: whatever other processes do in the
// directory while a run goes on, a run reports success only for the drawing
// it wrote, never replaces a drawing it did not read, and leaves the new
// drawing in "temp.txt" whenever it says so. Old code wrote to the one name
// "temp.txt" and renamed by that name, so two runs that the lock did not
// keep apart (a directory this user may not read, a file system without
// locks) mixed their files, a link renamed onto "temp.txt" became the
// drawing, and a newer drawing put under "jwc_temp.txt" during a run was
// replaced by a rewrite of the old one, each with exit status 0; a lock
// held by another process made it wait for ever without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using quornel::testing::Launch;
using quornel::testing::Outcome;
using quornel::testing::Running;
using quornel::testing::startprocess;

constexpr uid_t kNobody = 65534;

// ---------------------------------------------------------------------------
// Two runs A and B at once, B started at many offsets into A: the drawing
// afterwards is one of the five it may be (old, A's, B's, A's then B's,
// B's then A's), every exit 0 is true, and every exit 255 leaves that run's
// new drawing in "temp.txt" and nothing else behind.
struct Pair {
  std::vector<std::string> a{"/sFIRST RUN", "/h1"}, b{"/s\x82\xa0\x82\xa2", "/h2"};
  std::string old, aold, bold, baold, abold;

  explicit Pair(std::size_t bytes) : old(sampledrawing(bytes)) {
    aold = through(old, a);
    bold = through(old, b);
    baold = through(aold, b);
    abold = through(bold, a);
  }
  bool any(const std::string& d) const {
    return d == aold || d == bold || d == baold || d == abold;
  }
};

// The directory `w` after runs that ended as `ea` and `eb`.
void expectwhole(const Pair& p, const std::string& w, const Outcome& ea, const Outcome& eb) {
  const std::string now = readfile(w + "/jwc_temp.txt").value_or("<missing>");
  ASSERT_TRUE(now == p.old || p.any(now))
      << "the drawing is none of the five it may be (" << now.size() << " bytes)";
  if (ea.exitcode == 0 && eb.exitcode == 0) {
    EXPECT_TRUE(now == p.baold || now == p.abold) << "both succeeded, yet one was lost";
  } else if (ea.exitcode == 0) {
    EXPECT_TRUE(now == p.aold || now == p.abold) << "A succeeded, yet its drawing is not there";
  } else if (eb.exitcode == 0) {
    EXPECT_TRUE(now == p.bold || now == p.baold) << "B succeeded, yet its drawing is not there";
  }
  for (const Outcome* e : {&ea, &eb}) {
    EXPECT_TRUE(e->exitcode == 0 || e->exitcode == 255) << e->out << e->err;
  }
  std::vector<std::string> want{"jwc_temp.txt"};
  if (ea.exitcode == 255 || eb.exitcode == 255) {
    want.push_back("temp.txt");
    EXPECT_TRUE(p.any(readfile(w + "/temp.txt").value_or(""))) << "temp.txt holds no new drawing";
  }
  EXPECT_EQ(listdir(w), want);
}

// Runs A and B `rounds` times in `w` (prepared by `reset` each time), B
// started at an offset of up to one and a half runs; `run` starts one.
template <class Reset, class Start>
void racepairs(const Pair& p, const std::string& w, int rounds, Reset reset, Start start) {
  std::mt19937 random(7);
  auto begin = std::chrono::steady_clock::now();
  through(p.old, p.a);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    reset();
    const auto offset = std::chrono::microseconds(random() % (span.count() * 3 / 2 + 1));
    Running first = start(p.a);
    std::this_thread::sleep_for(offset);
    Running second = start(p.b);
    Outcome ea = first.wait(), eb = second.wait();
    failures += (ea.exitcode != 0) + (eb.exitcode != 0);
    expectwhole(p, w, ea, eb);
  }
  std::printf("%d of %d runs did not replace the drawing\n", failures, 2 * rounds);
}

// A directory this user may write and search but not read (mode 0311): it
// cannot be opened, so its lock cannot be had, and the exchange file's own
// lock keeps the runs apart. Root reads every directory, so the runs drop
// to nobody.
TEST(UnreadableDirectory, TwoRunsAtOnceAsAnOrdinaryUser) {
  const bool root = ::geteuid() == 0;
  std::vector<std::string> as;
  if (root) {
    as = quornel::testing::kAsNobody;
    TempDir probe;
    Launch l = launch(probe.path(), {"--version"});
    l.argv.insert(l.argv.begin(), as.begin(), as.end());
    if (quornel::testing::runprocess(l).exitcode != 0) {
      GTEST_SKIP() << "cannot drop root to nobody here (setpriv missing or refused)";
    }
  }
  const Pair p((4u << 20) / kShrink);
  TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  const std::string w = t / "work";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  if (root) {
    ASSERT_EQ(::chown(w.c_str(), kNobody, kNobody), 0);
  }
  auto reset = [&] {
    ASSERT_EQ(::chmod(w.c_str(), 0755), 0);
    emptydir(w);
    writefile(w + "/jwc_temp.txt", p.old);
    if (root) {
      ASSERT_EQ(::chown((w + "/jwc_temp.txt").c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(w.c_str(), 0311), 0);
  };
  auto start = [&](const std::vector<std::string>& args) {
    Launch l = launch(w, args);
    l.argv.insert(l.argv.begin(), as.begin(), as.end());
    return startprocess(l);
  };
  racepairs(p, w, 30, reset, start);
  ::chmod(w.c_str(), 0755);
}

// No lock at all (a file system without flock): the runs overlap, and the
// checks at the replacement keep every outcome whole and every status true.
TEST(NoLock, TwoRunsAtOnceStayWholeAndSayWhatTheyDid) {
  const Pair p((4u << 20) / kShrink);
  TempDir t;
  const std::vector<std::string> env{"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=flock"};
  writefile(t / "jwc_temp.txt", p.old);
  Outcome warned = run(t.path(), p.a, env);
  EXPECT_EQ(warned.exitcode, 0);
  EXPECT_EQ(warned.err,
            "quornel: warning: neither this directory nor jwc_temp.txt can be locked here; a "
            "second run at the same time is not kept out\n");
  racepairs(p, t.path(), 40, [&] {
    emptydir(t.path());
    writefile(t / "jwc_temp.txt", p.old);
  }, [&](const std::vector<std::string>& args) {
    return startprocess(launch(t.path(), args, env));
  });
}

// Without a lock, a work file under a private name may be another run's,
// part way through its rewrite (on another machine sharing the directory,
// say): it is left where it stands.
TEST(NoLock, AnotherRunsWorkFileStays) {
  const std::string old = sampledrawing(8u << 10);
  const std::vector<std::string> args{"/sNEW TEXT", "/h1"};
  const std::string fresh = through(old, args);
  TempDir t;
  writefile(t / "jwc_temp.txt", old);
  writefile(t / ".quornel-0123456789ab", "half of another run's drawing");
  Outcome e = run(t.path(), args, {"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=flock"});
  EXPECT_EQ(e.exitcode, 0) << e.err;
  EXPECT_TRUE(readfile(t / "jwc_temp.txt") == fresh);
  EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{".quornel-0123456789ab", "jwc_temp.txt"}));
  EXPECT_EQ(readfile(t / ".quornel-0123456789ab"), "half of another run's drawing");
}

// ---------------------------------------------------------------------------
// A neighbour who renames links and files onto "temp.txt" as fast as it
// can while the run goes on: the run never writes through the name nor
// takes what stands there for its drawing.
TEST(RenamesUnderTheRun, OntoTheWorkNameChangeNothing) {
  const std::vector<std::string> args{"/sNEW TEXT", "/h1"};
  const std::string old = sampledrawing((4u << 20) / kShrink), fresh = through(old, args);
  TempDir t;
  const std::string w = t / "work", outside = t / "outside";
  ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  writefile(outside + "/third.txt", "someone else's file\r\n");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    emptydir(w);
    writefile(w + "/jwc_temp.txt", old);
    std::atomic<bool> done{false};
    std::atomic<int> planted{0};
    std::thread neighbour([&] {
      const std::string at = w + "/temp.txt", tmp = w + "/planting";
      for (int k = 0; !done; ++k) {
        switch (k % 4) {
          case 0: ::symlink("../outside/third.txt", tmp.c_str()); break;
          case 1: ::symlink("jwc_temp.txt", tmp.c_str()); break;
          case 2: ::symlink("temp.txt", tmp.c_str()); break;  // a loop once in place
          default: writefile(tmp, "a foreign file\r\n"); break;
        }
        if (::rename(tmp.c_str(), at.c_str()) == 0) ++planted;
      }
    });
    Outcome e = run(w, args);
    done = true;
    neighbour.join();
    EXPECT_EQ(e.exitcode, 0) << e.out << e.err;
    struct stat st;
    ASSERT_EQ(::lstat((w + "/jwc_temp.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "jwc_temp.txt is no longer a file of its own";
    EXPECT_TRUE(readfile(w + "/jwc_temp.txt") == fresh) << "the drawing is not the new one";
    EXPECT_EQ(readfile(outside + "/third.txt"), "someone else's file\r\n");
    EXPECT_GT(planted, 0);
  }
}

// A newer drawing put under "jwc_temp.txt" while a run goes on (the host
// saving again, a person copying one there) stays: the run did not read
// it, so it must not replace it. The run says so, exit 255, and leaves its
// own drawing in "temp.txt"; or, where the newer one came just after the
// run had put its own in place, says that, and the newer one stands.
TEST(RenamesUnderTheRun, ANewerDrawingOnTheExchangeNameStays) {
  const std::vector<std::string> args{"/sNEW TEXT", "/h1"};
  const std::string old = sampledrawing((16u << 20) / kShrink), fresh = through(old, args);
  const std::string newer = sampledrawing((1u << 20) / kShrink, 99),
                    newerfresh = through(newer, args);
  TempDir t;
  int kept = 0, late = 0;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    emptydir(t.path());
    writefile(t / "jwc_temp.txt", old);
    writefile(t / "newer", newer);
    Running r = startprocess(launch(t.path(), args));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 5 * i));
    ASSERT_EQ(::rename((t / "newer").c_str(), (t / "jwc_temp.txt").c_str()), 0);
    Outcome e = r.wait();
    const std::string now = readfile(t / "jwc_temp.txt").value_or("<missing>");
    if (e.exitcode == 0) {
      // The run ended before the newer drawing came, or had not yet opened
      // the exchange file and rewrote the newer one.
      EXPECT_TRUE(now == newer || now == newerfresh) << "the newer drawing was lost";
      EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
      continue;
    }
    EXPECT_TRUE(now == newer) << "the newer drawing was replaced";
    ++kept;
    EXPECT_EQ(e.exitcode, 255) << e.err;
    EXPECT_EQ(e.out, std::string(kBanner) + "File not replaced\n");
    if (e.err.find("replaced again") != std::string::npos) {
      // The newer drawing came just after the run had put its own in place
      // (a slow run, under a sanitizer, meets that instant): the newer one
      // stands, as if it had come after the run, and the run says so.
      ++late;
      EXPECT_EQ(e.err, "quornel: jwc_temp.txt was replaced again the moment this run had "
                       "replaced it: the drawing there is not this run's\n");
      EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
      continue;
    }
    EXPECT_EQ(e.err,
              "quornel: jwc_temp.txt was replaced during the run and stays as it is; the new "
              "drawing is in temp.txt\n");
    EXPECT_TRUE(readfile(t / "temp.txt") == fresh);
    EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"jwc_temp.txt", "temp.txt"}));
  }
  std::printf("the newer drawing came during %d of 12 runs (%d just after the replace)\n",
              kept, late);
  EXPECT_GT(kept - late, 0);
}

// ---------------------------------------------------------------------------
// A lock that another process holds and never lets go: after a second the
// run says that it waits, after QUORNEL_WAIT seconds it gives up with
// "File not open" and touches nothing.
TEST(Waiting, ForALockHeldElsewhereIsBoundedAndSaidAloud) {
  const std::string old = sampledrawing(64u << 10);
  struct Case {
    const char* holds;  // "." or "jwc_temp.txt"
    const char* wait;
    const char* err;
  };
  const char* kWaiting =
      "quornel: waiting for another program that holds the lock on this directory\n";
  const std::string kGaveUp2 =
      std::string(kWaiting) +
      "quornel: another program has held the lock on this directory for 2 s (QUORNEL_WAIT); "
      "nothing was changed\n";
  const std::string kNoWait =
      "quornel: another program holds the lock on this directory; QUORNEL_WAIT=0 does not wait "
      "for it, and nothing was changed\n";
  for (const Case& c : {Case{".", "2", kGaveUp2.c_str()}, Case{"jwc_temp.txt", "2", kGaveUp2.c_str()},
                        Case{".", "0", kNoWait.c_str()}, Case{"jwc_temp.txt", "0", kNoWait.c_str()}}) {
    SCOPED_TRACE(std::string(c.holds) + " held, QUORNEL_WAIT=" + c.wait);
    TempDir t;
    writefile(t / "jwc_temp.txt", old);
    int held = ::open((t / c.holds).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Outcome e = run(t.path(), {"/sNEW"}, {std::string("QUORNEL_WAIT=") + c.wait});
    EXPECT_EQ(e.exitcode, 1);
    EXPECT_EQ(e.out, std::string(kBanner) + "File not open\n");
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(readfile(t / "jwc_temp.txt"), old);
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
    ::close(held);
    Outcome after = run(t.path(), {"/sNEW"}, {std::string("QUORNEL_WAIT=") + c.wait});
    EXPECT_EQ(after.exitcode, 0) << after.err;
  }
}

// A first run stopped part way (SIGSTOP): the second gives up in time,
// and the first, continued, still finishes its drawing.
TEST(Waiting, ForAStoppedRunEndsAndTheStoppedRunFinishes) {
  const std::vector<std::string> args{"/sNEW TEXT", "/h1"};
  const std::string old = sampledrawing((16u << 20) / kShrink), fresh = through(old, args);
  TempDir t;
  writefile(t / "jwc_temp.txt", old);
  Running first = startprocess(launch(t.path(), args));
  // Stopped once it holds the directory's lock, which a try of our own
  // shows (and lets go at once when it gets it first).
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  bool held = false;  // seen held by the first run, not merely tried for long enough
  for (int tries = 0; tries < 5000; ++tries) {
    if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
      held = true;
      break;
    }
    ::flock(dir, LOCK_UN);
    std::this_thread::sleep_for(100us);
  }
  ::close(dir);
  first.signal(SIGSTOP);
  Outcome second = run(t.path(), {"/sOTHER"}, {"QUORNEL_WAIT=2"});
  first.signal(SIGCONT);
  Outcome e = first.wait();
  // Enough to tell the ways a first run can fail here apart: how long it
  // lived (SIGALRM at about 120 s is the harness's end of a hang), whether
  // it had started at all (its banner), and what the second run saw.
  EXPECT_EQ(e.exitcode, 0) << "signal " << e.signal
                           << (e.signal > 0 ? std::string(" (") + strsignal(e.signal) + ")" : "")
                           << " after " << e.elapsed.count() << " s; "
                           << (e.out.empty() ? "no banner" : "banner written") << "; lock "
                           << (held ? "seen held" : "never seen held") << "; second run exit "
                           << second.exitcode << ": " << second.err << "; first: " << e.err;
  if (second.exitcode == 0) {
    GTEST_SKIP() << (held ? "the first run had ended before it was stopped"
                          : "the first run did not hold the directory's lock in time");
  }
  EXPECT_EQ(second.exitcode, 1);
  EXPECT_NE(second.err.find(
                "quornel: waiting for another program that holds the lock on this directory\n"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(readfile(t / "jwc_temp.txt") == fresh);
  EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
}

// ---------------------------------------------------------------------------
// Where the system has no nameless files, the work file has a private name
// from the start: one that a killed run leaves behind goes with the next
// run, and an interrupt removes it at once.
TEST(PrivateName, LeftByAKilledRunGoesWithTheNext) {
  const std::vector<std::string> args{"/sNEW TEXT", "/h1"};
  const std::string old = sampledrawing((16u << 20) / kShrink), fresh = through(old, args);
  const std::vector<std::string> env{"LD_PRELOAD=" QUORNEL_WITHOUT, "QUORNEL_WITHOUT=tmpfile"};
  TempDir t;
  int leftover = 0;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    emptydir(t.path());
    writefile(t / "jwc_temp.txt", old);
    Running r = startprocess(launch(t.path(), args, env));
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 10 * i));
    r.signal(i % 2 == 0 ? SIGKILL : SIGTERM);
    Outcome e = r.wait();
    std::vector<std::string> left = listdir(t.path());
    if (e.signal == SIGTERM) {
      EXPECT_EQ(left, std::vector<std::string>{"jwc_temp.txt"}) << "the interrupt left its file";
    }
    if (left.size() == 2) {
      ++leftover;
      EXPECT_EQ(left[0].rfind(".quornel-", 0), 0u) << left[0];
    }
    Outcome next = run(t.path(), args, env);
    EXPECT_EQ(next.exitcode, 0) << next.err;
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"jwc_temp.txt"});
  }
  std::printf("%d killed runs left a work file behind\n", leftover);
  EXPECT_GT(leftover, 0);
}

}  // namespace
}  // namespace reliability
