// Faults of the file system under a run. Each leaves "jwc_temp.txt" exactly
// as it was, no other file behind, and says once what failed. We run as root
// here, which gets past permission bits: every test first makes sure that
// its fault really happens and skips, saying why, where it cannot be made.
//
// A "temp.txt" that is a directory, a replacement that fails, a write cut
// off by a file size limit and a directory named "jwc_temp.txt" (it opens,
// and its first read fails) are end-to-end tests of their own.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "harness.h"

namespace reliability {
namespace {

const std::vector<std::string> kArgs{"/sNEW TEXT", "/h1"};

// Mounts made here stay inside this process and its children where the
// process can have a mount namespace of its own: then even a test that
// crashes leaves nothing mounted behind.
void privatemounts() {
  static const bool done = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  (void)done;
}

// A mount for the length of a test, undone however the test ends.
class Mount {
 public:
  explicit Mount(std::string dir) : dir_(std::move(dir)) {}
  ~Mount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  /// Mounts; on failure returns why.
  std::string mount(const char* source, const char* type, unsigned long flags, const char* data) {
    privatemounts();
    if (::mount(source, dir_.c_str(), type, flags, data) != 0) return std::strerror(errno);
    mounted_ = true;
    return {};
  }
  /// Makes the bind mount at the directory read-only.
  std::string remountreadonly() {
    if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return std::strerror(errno);
    }
    return {};
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The error that creating a file in `dir` gives, or 0 when it can.
int createerror(const std::string& dir) {
  std::string probe = dir + "/probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

// The error that writing `bytes` bytes to a new file in `dir` meets, or 0.
int writeerror(const std::string& dir, std::size_t bytes) {
  std::string probe = dir + "/probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::string block(64 << 10, 'x');
  int err = 0;
  for (std::size_t done = 0; done < bytes && !err;) {
    ssize_t n = ::write(fd, block.data(), std::min(block.size(), bytes - done));
    if (n < 0) err = errno;
    else done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return err;
}

void expectunchanged(const std::string& dir, const std::string& drawing) {
  EXPECT_EQ(listdir(dir), std::vector<std::string>{"jwc_temp.txt"});
  std::optional<std::string> now = readfile(dir + "/jwc_temp.txt");
  ASSERT_TRUE(now) << "jwc_temp.txt is gone";
  EXPECT_TRUE(*now == drawing) << "jwc_temp.txt changed: " << now->size() << " bytes, was "
                               << drawing.size();
}

// The disk fills up part way through the work file: the drawing fits on a small
// tmpfs, its rewrite does not.
TEST(Faults, DiskFullPartWayThroughWriting) {
  const std::string drawing = sampledrawing(600u << 10);
  TempDir ref;
  writefile(ref / "jwc_temp.txt", drawing);
  ASSERT_EQ(runquornel(ref.path(), kArgs).exitcode, 0);
  const std::size_t rewritten = readfile(ref / "jwc_temp.txt").value().size();

  TempDir t;
  const std::string dir = t / "small";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  Mount fs(dir);
  if (std::string why = fs.mount("quornel-test", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m");
      !why.empty()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << why << "), so no disk can fill up";
  }
  writefile(dir + "/jwc_temp.txt", drawing);
  const std::uint64_t room = freebytes(dir);
  ASSERT_GT(room, 4u * (64u << 10)) << "the writer's first blocks should still fit";
  if (int err = writeerror(dir, rewritten); err != ENOSPC) {
    GTEST_SKIP() << "writing " << rewritten << " bytes to the tmpfs gave "
                 << (err ? std::strerror(err) : "no error") << ", not ENOSPC";
  }

  Result r = runquornel(dir, kArgs);
  EXPECT_EQ(r.out, std::string(kBanner) + "File not written\n") << escaped(r.out);
  EXPECT_EQ(r.exitcode, 1);
  expectunchanged(dir, drawing);
}

// The disk fails under a read of "jwc_temp.txt" part way through the file
// (a preloaded read() that fails with EIO from a given offset on): in the
// header scan, in the rewrite pass once part of "temp.txt" is written, and
// at the very end of the file, when all of "temp.txt" is written. None may
// replace the drawing, and the unfinished "temp.txt" goes. Each fault is
// made at the default threads (the drawing is large enough for the record
// threads and for reading ahead on a thread of its own) and at one thread,
// where the plain pass reads on the caller's thread alone.
struct ReadFault {
  const char* name;
  int pass;           // 1: header scan, 2: rewrite pass
  std::size_t offset;  // the first byte whose read fails; 0 for the file's end
};

// A column of the table: the value of QUORNEL_THREADS ("" is no count,
// which leaves the run its default whatever this process has set).
struct ThreadCount {
  const char* name;
  const char* threads;
};

void PrintTo(const ReadFault& f, std::ostream* os) { *os << f.name; }
void PrintTo(const ThreadCount& c, std::ostream* os) { *os << c.name; }

class ReadError : public testing::TestWithParam<std::tuple<ReadFault, ThreadCount>> {};

TEST_P(ReadError, PartWayThroughTheExchangeFile) {
  const ReadFault& f = std::get<0>(GetParam());
  const ThreadCount& count = std::get<1>(GetParam());
  // A header of more than one read block, so that the header scan reads
  // past its first.
  std::string drawing;
  for (int i = 0; drawing.size() < (200u << 10); ++i) {
    drawing += "c header note " + std::to_string(i) + " of the drawing\r\n";
  }
  // Records past the size from which a run shares a drawing out by default
  // (3 MiB), so that the default column is the threads' way.
  drawing += sampledrawing(3u << 20);
  const std::size_t offset = f.offset ? f.offset : drawing.size();

  TempDir t, logs;
  writefile(t / "jwc_temp.txt", drawing);
  Result r = runquornel(t.path(), kArgs,
                        {"LD_PRELOAD=" QUORNEL_FAILREAD,
                         "QUORNEL_FAILREAD=" + std::to_string(f.pass) + ":" +
                             std::to_string(offset),
                         "QUORNEL_FAILREAD_LOG=" + logs / "log",
                         std::string("QUORNEL_THREADS=") + count.threads});
  std::optional<std::string> log = readfile(logs / "log");
  if (!log) {
    GTEST_SKIP() << "no read failed: the preloaded read() was not used (exit " << r.exitcode
                 << ", output \"" << escaped(r.out) << "\")";
  }
  EXPECT_EQ(log->substr(0, log->find('\n')),
            "pass " + std::to_string(f.pass) + " at " + std::to_string(offset));
  EXPECT_EQ(r.out, std::string(kBanner) + "File not read\n") << escaped(r.out);
  EXPECT_EQ(r.exitcode, 1);
  expectunchanged(t.path(), drawing);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadError,
    testing::Combine(testing::Values(ReadFault{"in_the_header_scan", 1, 64u << 10},
                                     ReadFault{"in_the_rewrite_pass", 2, 512u << 10},
                                     ReadFault{"at_the_end_of_the_file", 2, 0}),
                     testing::Values(ThreadCount{"default_threads", ""},
                                     ThreadCount{"one_thread", "1"})),
    [](const testing::TestParamInfo<ReadError::ParamType>& i) {
      return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
    });

// The drawing's directory cannot be written: "temp.txt" cannot be created.
// Root gets past a mode of 0555, so as root the directory is bind-mounted
// read-only onto itself instead.
TEST(Faults, ReadOnlyDirectory) {
  const std::string drawing = sampledrawing(64u << 10);
  TempDir t;
  const std::string dir = t / "drawing";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  writefile(dir + "/jwc_temp.txt", drawing);

  Mount ro(dir);
  std::string how;
  if (geteuid() == 0) {
    if (std::string why = ro.mount(dir.c_str(), nullptr, MS_BIND, nullptr); !why.empty()) {
      GTEST_SKIP() << "cannot bind-mount the directory as root (" << why
                   << "), and root writes to a directory whatever its mode";
    }
    if (std::string why = ro.remountreadonly(); !why.empty()) {
      GTEST_SKIP() << "cannot make the bind mount read-only: " << why;
    }
    how = "a read-only bind mount";
  } else {
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    how = "mode 0555";
  }
  struct Restore {
    std::string dir;
    ~Restore() { chmod(dir.c_str(), 0755); }
  } restore{dir};
  if (int err = createerror(dir); err == 0) {
    GTEST_SKIP() << "a file can still be created in a directory with " << how;
  }

  Result r = runquornel(dir, kArgs);
  EXPECT_EQ(r.out, std::string(kBanner) + "File not open\n") << escaped(r.out);
  EXPECT_EQ(r.exitcode, 1);
  expectunchanged(dir, drawing);
}

}  // namespace
}  // namespace reliability
