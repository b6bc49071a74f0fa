// The file layer of the platform at hand (posix/files.cc or win32/files.cc,
// with the order of files.cc; the Windows build runs these under Wine):
// bytes pass unchanged in both directions, the exchange file is one regular
// file read as often as it is rewound, the work file is the run's own and
// goes again unless it took the exchange file's place, and the replacement
// either happens whole, and only over the drawing that was read, or leaves
// the exchange file as it was and the new drawing under the fallback name.
#include "driver/files/files.h"
#include "driver/files/worknames.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>

#include "support/acl.h"
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

// The calls that make a replacement durable, seen where the system is
// called: a test that listens gets a line for each, in the order they
// were made ("filesync N" with the file's size then, "rename NAME",
// "dirsync"). On Linux this program's own definitions of the calls take
// the place of the C library's for the code linked into it, and pass each
// call on to the kernel; on Windows the program's import table is pointed
// at loggers that pass each call on to the system.
namespace durable {
std::string* log = nullptr;  // set while a test listens
void note(const std::string& line) {
  if (log != nullptr) *log += line + "\n";
}
}  // namespace durable

#ifdef __linux__
extern "C" int fsync(int fd) {
  struct stat st;
  if (durable::log != nullptr && ::fstat(fd, &st) == 0) {
    durable::note(S_ISDIR(st.st_mode) ? std::string("dirsync")
                                      : "filesync " + std::to_string(st.st_size));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat2(int olddir, const char* from, int newdir, const char* to,
                         unsigned flags) noexcept {
  int r = static_cast<int>(::syscall(SYS_renameat2, olddir, from, newdir, to, flags));
#ifdef SYS_renameat
  if (r != 0 && errno == ENOSYS && flags == 0) {  // a kernel from before renameat2
    r = static_cast<int>(::syscall(SYS_renameat, olddir, from, newdir, to));
  }
#endif
  if (r == 0) durable::note(std::string("rename ") + to);
  return r;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}
#endif

namespace quornel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The slot of `dll`'s function `name` in this program's import table, or
// null where it has none.
void** importslot(const char* dll, const char* name) {
  auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (::lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    if (d->OriginalFirstThunk == 0) continue;  // no names left to find them by
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byname =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byname->Name), name) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

// Puts `with` in the import slot `slot`; gives what stood there.
void* patchslot(void** slot, void* with) {
  DWORD was = 0;
  ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
  void* old = *slot;
  *slot = with;
  ::VirtualProtect(slot, sizeof *slot, was, &was);
  return old;
}

using FlushCall = BOOL(WINAPI*)(HANDLE);
using MoveCall = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
FlushCall realflush = nullptr;
MoveCall realmove = nullptr;

BOOL WINAPI loggedflush(HANDLE h) {
  LARGE_INTEGER size{};
  ::GetFileSizeEx(h, &size);
  durable::note("filesync " + std::to_string(size.QuadPart));
  return realflush(h);
}

// A move written through returns once it is on disk, directory entry
// included: Windows' way of making the new name durable.
BOOL WINAPI loggedmove(LPCSTR from, LPCSTR to, DWORD flags) {
  const BOOL moved = realmove(from, to, flags);
  if (moved) {
    durable::note(std::string("rename ") + to);
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) durable::note("dirsync");
  }
  return moved;
}
#endif

// Listens to the durable steps while it lives.
class DurableSteps {
 public:
  DurableSteps() {
    durable::log = &log_;
#ifdef _WIN32
    flush_ = importslot("kernel32.dll", "FlushFileBuffers");
    move_ = importslot("kernel32.dll", "MoveFileExA");
    if (flush_ != nullptr) {
      realflush = reinterpret_cast<FlushCall>(
          patchslot(flush_, reinterpret_cast<void*>(&loggedflush)));
    }
    if (move_ != nullptr) {
      realmove = reinterpret_cast<MoveCall>(patchslot(move_, reinterpret_cast<void*>(&loggedmove)));
    }
#endif
  }
  ~DurableSteps() {
#ifdef _WIN32
    if (flush_ != nullptr) patchslot(flush_, reinterpret_cast<void*>(realflush));
    if (move_ != nullptr) patchslot(move_, reinterpret_cast<void*>(realmove));
#endif
    durable::log = nullptr;
  }
  DurableSteps(const DurableSteps&) = delete;
  DurableSteps& operator=(const DurableSteps&) = delete;
  /// False where the calls cannot be seen: not on this platform, or (on
  /// Windows) a call that the program does not import, `missing` then
  /// saying which.
  bool listening([[maybe_unused]] std::string& missing) const {
#ifdef _WIN32
    if (flush_ == nullptr) missing += " FlushFileBuffers";
    if (move_ == nullptr) missing += " MoveFileExA";
    return missing.empty();
#elif defined(__linux__)
    return true;
#else
    return false;
#endif
  }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
#ifdef _WIN32
  void** flush_ = nullptr;
  void** move_ = nullptr;
#endif
};

constexpr char kDrawing[] = "jwc_temp.txt";
constexpr char kFallback[] = "temp.txt";

// A fresh, empty directory for each test, made the current one (the work
// file is made there), removed with all it holds.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    before_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("quornel-files-" + std::to_string(rd()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void put(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string get(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the directory, dot-names too.
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.insert(e.path().filename().string());
    return all;
  }
  // Everything an InputFile gives until its end, or "<read failed>".
  static std::string readall(InputFile& f) {
    std::string all;
    char buf[7];  // small, so that reads stop in the middle of the file
    for (long long n; (n = f.read(buf, sizeof buf)) != 0;) {
      if (n < 0) return "<read failed>";
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
  }
  // A work file for the open `drawing` holding `bytes`, committed.
  static void writework(WorkFile& w, const InputFile& drawing, const std::string& bytes) {
    ASSERT_TRUE(w.create(drawing, kFallback)) << w.reason();
    ASSERT_TRUE(w.write(bytes.data(), bytes.size()));
    ASSERT_TRUE(w.commit()) << w.reason();
  }
  // The drawing `old` opened and read whole, a work file with `bytes` for
  // it, the drawing closed, the replacement made.
  static Replaced rewriteto(const std::string& old, const std::string& bytes,
                            const std::function<void()>& meanwhile = {}) {
    put(kDrawing, old);
    InputFile in;
    EXPECT_TRUE(in.open(kDrawing)) << in.reason();
    EXPECT_EQ(readall(in), old);
    WorkFile w;
    writework(w, in, bytes);
    in.close();  // before anyone else may touch it on Windows
    if (meanwhile) meanwhile();
    return w.replace(kDrawing, in, kFallback);
  }

  fs::path before_, dir_;
};

// CR, LF, Ctrl-Z, NUL and Shift-JIS bytes: the layer above does the text
// mode, so none of them may be touched here.
using namespace std::string_literals;
const std::string kBytes =
    "hd\r\nA\rB\n\x1a"
    "after\0end \x81\x99\x82\xa0\r\n"s;

TEST_F(FilesTest, WrittenBytesReadBackUnchangedTwiceOverARewind) {
  EXPECT_EQ(rewriteto("old drawing\r\n", kBytes), Replaced::kDone);
  EXPECT_EQ(get(kDrawing), kBytes);
  EXPECT_EQ(names(), std::set<std::string>{kDrawing}) << "the work file stayed";

  InputFile in;
  ASSERT_TRUE(in.open(kDrawing)) << in.reason();
  EXPECT_EQ(readall(in), kBytes);
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(readall(in), kBytes);
}

// The new drawing survives a power loss from the moment it stands under
// the exchange file's name: the work file is written whole and synced,
// then renamed over the drawing, and then the directory entry is made
// durable (a sync of the directory; on Windows, a move written through).
TEST_F(FilesTest, TheWorkFileIsSyncedWholeThenRenamedThenItsNameMadeDurable) {
  const std::string bytes = kBytes + std::string(100000, 'x');
  DurableSteps steps;
  std::string missing;
  if (!steps.listening(missing)) {
    // What the program does not import, it never calls.
    ASSERT_EQ(missing, "") << "never called";
    GTEST_SKIP() << "the system calls cannot be seen on this platform";
  }
  EXPECT_EQ(rewriteto("old drawing\r\n", bytes), Replaced::kDone);
  EXPECT_EQ(get(kDrawing), bytes);
  EXPECT_EQ(steps.log(), "filesync " + std::to_string(bytes.size()) + "\nrename " + kDrawing +
                             "\ndirsync\n");
}

TEST_F(FilesTest, LargeWriteGoesOutWhole) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  EXPECT_EQ(rewriteto("old\r\n", big), Replaced::kDone);
  EXPECT_TRUE(get(kDrawing) == big);
}

TEST_F(FilesTest, OpenRefusesWhatIsNoRegularFile) {
  InputFile in;
  EXPECT_FALSE(in.open("missing"));
  EXPECT_FALSE(in.reason().empty());
  fs::create_directory("d");
  EXPECT_FALSE(in.open("d"));
  EXPECT_FALSE(in.reason().empty());
#ifndef _WIN32
  // A FIFO with no writer would block an open made without O_NONBLOCK.
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  EXPECT_FALSE(in.open("fifo"));
  EXPECT_EQ(in.reason(), "not a regular file");
  EXPECT_FALSE(in.open("/dev/zero"));
  EXPECT_EQ(in.reason(), "not a regular file");
#endif
}

// The fallback name is not touched while the run writes; a file left there
// by an earlier run goes once the replacement is made.
TEST_F(FilesTest, AStaleFallbackStaysWhileTheRunWritesAndGoesAfter) {
  put(kFallback, "a longer old content\r\n");
  EXPECT_EQ(rewriteto("old\r\n", "new", [&] {
              EXPECT_EQ(get(kFallback), "a longer old content\r\n");
            }),
            Replaced::kDone);
  EXPECT_EQ(get(kDrawing), "new");
  EXPECT_EQ(names(), std::set<std::string>{kDrawing});
}

TEST_F(FilesTest, CreateRefusesADirectoryUnderTheFallbackName) {
  fs::create_directory(kFallback);
  put("temp.txt/inside", "kept");
  put(kDrawing, "old\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  {
    WorkFile w;
    EXPECT_FALSE(w.create(in, kFallback));
    EXPECT_FALSE(w.reason().empty());
    EXPECT_STREQ(w.what(), kFallback);
  }
  EXPECT_EQ(get("temp.txt/inside"), "kept");
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing, kFallback}));
}

// Until it is replaced, the work file is removed when it goes: a run that
// fails half way leaves nothing to be taken for a drawing.
TEST_F(FilesTest, AnUnfinishedWorkFileIsRemoved) {
  put(kDrawing, "old\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  {
    WorkFile w;
    ASSERT_TRUE(w.create(in, kFallback));
    ASSERT_TRUE(w.write("part", 4));
  }
  EXPECT_EQ(names(), std::set<std::string>{kDrawing});
  {
    WorkFile w;
    writework(w, in, "whole");  // committed, never replaced
  }
  EXPECT_EQ(names(), std::set<std::string>{kDrawing});
  EXPECT_EQ(get(kDrawing), "old\r\n");
}

// Another file put under the exchange file's name during the run (the host
// saving again, a person copying a drawing there) is newer than the run's
// work: it stays, and the new drawing is kept under the fallback name,
// replacing whatever stood there as a name.
TEST_F(FilesTest, AFileThatTookTheDrawingsNameStays) {
  put(kFallback, "stale");
  EXPECT_EQ(rewriteto("old\r\n", kBytes, [&] {
              put("newer", "newer drawing\r\n");
              fs::rename("newer", kDrawing);
            }),
            Replaced::kChanged);
  EXPECT_EQ(get(kDrawing), "newer drawing\r\n");
  EXPECT_EQ(get(kFallback), kBytes);
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing, kFallback}));
}

// The drawing itself written to after the run read it (a copy over it, an
// append, a truncation, a rewrite of the same length): it stays as the
// writer left it, and the new drawing is kept under the fallback name.
TEST_F(FilesTest, ADrawingWrittenInPlaceStays) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string left;  // what the writer leaves under the exchange name
  };
  const std::string old = "old drawing\r\n";
  const Case cases[] = {
      {"copied over, shorter", [] { put(kDrawing, "newer\r\n"); }, "newer\r\n"},
      {"appended to",
       [] { std::ofstream(kDrawing, std::ios::binary | std::ios::app) << "more\r\n"; },
       old + "more\r\n"},
      {"truncated", [] { fs::resize_file(kDrawing, 3); }, "old"},
      {"rewritten at the same length", [] { put(kDrawing, "OLD DRAWING\r\n"); },
       "OLD DRAWING\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(kFallback);
    EXPECT_EQ(rewriteto(old, kBytes, c.write), Replaced::kAltered);
    EXPECT_EQ(get(kDrawing), c.left);
    EXPECT_EQ(get(kFallback), kBytes);
    EXPECT_EQ(names(), (std::set<std::string>{kDrawing, kFallback}));
  }
}

// A drawing that the run did not read to its end is not replaced: the run
// cannot know that what it wrote stands for all of it. What the layer above
// left unread can still be read on to the end.
TEST_F(FilesTest, OnlyADrawingReadWholeIsReplaced) {
  put(kDrawing, "old drawing\r\n");
  for (bool rest : {false, true}) {
    SCOPED_TRACE(rest ? "read on to the end" : "read in part");
    InputFile in;
    ASSERT_TRUE(in.open(kDrawing));
    char part[4];
    ASSERT_EQ(in.read(part, sizeof part), 4);
    EXPECT_FALSE(in.readwhole());
    if (rest) {
      ASSERT_TRUE(in.readtoend());
      EXPECT_TRUE(in.readwhole());
    }
    WorkFile w;
    writework(w, in, "new");
    in.close();
    EXPECT_EQ(w.replace(kDrawing, in, kFallback), rest ? Replaced::kDone : Replaced::kAltered);
    EXPECT_EQ(get(kDrawing), rest ? "new" : "old drawing\r\n");
    put(kDrawing, "old drawing\r\n");
  }
}

// Work file names: each of the form that a leftover is known by and new
// within a run; and the seed that each run draws its names from is random
// in all its bits, not only in those that the moment changes (a name that
// depended on the clock alone could be foreseen and planted in advance).
TEST(WorkNameTest, NamesAreFreshAndTheirSeedIsRandomThroughout) {
  std::set<std::string> seen;
  char name[kPrivateName];
  for (int i = 0; i < 64; ++i) {
    privatename(name);
    EXPECT_TRUE(isprivatename(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  // Within a few seconds a clock in nanoseconds changes only the low 32
  // bits; sixteen random seeds share their high half once in 2^28 tries.
  std::set<std::uint64_t> highs;
  for (int i = 0; i < 16; ++i) highs.insert(worknameseed() >> 32);
  EXPECT_GT(highs.size(), 1u);
}

// A name that stood already is tried again under a new one, a bounded
// number of times; any other failure ends the tries at once. The name
// given is the one the last call was made with, or none.
TEST(WorkNameTest, ANameThatStoodAlreadyIsTriedAgainUnderANewOne) {
  constexpr long kExists = 17, kOther = 5;
  struct Case {
    const char* what;
    int taken;    // calls that find the name taken before one that makes it
    long other;   // the error of the call after those, or 0
    long result;
    int calls;
  } cases[] = {
      {"made at once", 0, 0, 0, 1},
      {"made under the third name", 2, 0, 0, 3},
      {"another failure ends it", 1, kOther, kOther, 2},
      {"always taken: bounded", 1000, 0, kExists, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char name[kPrivateName];
    std::set<std::string> tried;
    std::string last;
    int calls = 0;
    const long result = underprivatename(name, kExists, [&](const char* n) -> long {
      last = n;
      tried.insert(n);
      if (calls++ < c.taken) return kExists;
      return c.other;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(tried.size(), static_cast<std::size_t>(calls)) << "a name was tried twice";
    EXPECT_EQ(std::string(name), result == 0 ? last : "");
  }
}

// The facts of a file, compared: any difference in identity, size or
// times is a change; a status-change time alone is not a write.
TEST(FileFactsTest, UnchangedAndUnwrittenCompareWhatAWriteChanges) {
  const FileFacts then{7, 42, 1000, 111, 222};
  struct Case {
    const char* what;
    FileFacts now;
    bool unchanged, unwritten;
  };
  for (const Case& c : {Case{"the same", {7, 42, 1000, 111, 222}, true, true},
                        Case{"another volume", {8, 42, 1000, 111, 222}, false, false},
                        Case{"another file", {7, 43, 1000, 111, 222}, false, false},
                        Case{"another size", {7, 42, 999, 111, 222}, false, false},
                        Case{"written", {7, 42, 1000, 112, 222}, false, false},
                        Case{"renamed or linked", {7, 42, 1000, 111, 223}, false, true}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unchanged(then, c.now), c.unchanged);
    EXPECT_EQ(unwritten(then, c.now), c.unwritten);
    EXPECT_EQ(samefile(then, c.now), c.now.volume == 7 && c.now.index == 42);
  }
}

TEST_F(FilesTest, FactsAtTheOpenAreTheFactsByName) {
  put(kDrawing, "old drawing\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  FileFacts now;
  ASSERT_TRUE(factsat(kDrawing, now));
  EXPECT_TRUE(unchanged(in.facts(), now));
  EXPECT_EQ(now.size, 13u);
  EXPECT_FALSE(factsat("missing", now));
}

// A drawing removed during the run is not replaced either.
TEST_F(FilesTest, ADrawingRemovedDuringTheRunIsNotPutBack) {
  EXPECT_EQ(rewriteto("old\r\n", "new", [&] { fs::remove(kDrawing); }), Replaced::kChanged);
  EXPECT_EQ(names(), std::set<std::string>{kFallback});
  EXPECT_EQ(get(kFallback), "new");
}

// A second holder of the directory's lock waits until the first lets go,
// or gives up once its patience is spent; a lock once released can be
// taken again.
TEST_F(FilesTest, TheLockKeepsASecondHolderWaitingWithinItsPatience) {
  auto first = std::make_unique<DirectoryLock>();
  Patience none(0);
  ASSERT_EQ(first->acquire(none), Lock::kHeld);
  std::thread([] {  // another thread: a Windows mutex is its owner thread's again and again
    DirectoryLock impatient;
    Patience none(0);
    EXPECT_EQ(impatient.acquire(none), Lock::kGaveUp);
  }).join();
  std::atomic<bool> taken{false};
  std::thread second([&] {
    DirectoryLock lock;
    Patience patience(60);
    EXPECT_EQ(lock.acquire(patience), Lock::kHeld);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(taken) << "the second holder did not wait";
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  DirectoryLock again;
  EXPECT_EQ(again.acquire(none), Lock::kHeld);
}

// The backup: the old drawing's own file under the backup's name, in
// place of an older backup, and no other name left behind.
TEST_F(FilesTest, TheBackupIsTheOldFileInPlaceOfAnOlderOne) {
  constexpr char kBackup[] = "jwc_temp.txt~";
  put(kBackup, "an older backup");
  put(kDrawing, "old\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  EXPECT_EQ(readall(in), "old\r\n");
  WorkFile w;
  writework(w, in, "new");
  in.close();
  EXPECT_EQ(w.replace(kDrawing, in, kFallback, kBackup), Replaced::kDone) << w.reason();
  EXPECT_EQ(get(kDrawing), "new");
  EXPECT_EQ(get(kBackup), "old\r\n");
  EXPECT_TRUE(quornel::names(kBackup, in.facts()));
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing, kBackup}));
}

// The numbered backups counted, and the highest of them: only the
// drawing's own name, ".~", a number without a leading zero, "~"; one of
// more digits than the count holds is passed over, never wrapped around.
TEST_F(FilesTest, NumberedBackupsAreCountedFromTheHighest) {
  constexpr std::string_view kName = "jwc_temp.txt";
  const std::pair<std::string_view, std::uint64_t> entries[] = {
      {"jwc_temp.txt.~1~", 1},        {"jwc_temp.txt.~12~", 12},
      {"jwc_temp.txt.~01~", 0},       {"jwc_temp.txt.~~", 0},
      {"jwc_temp.txt.~1a~", 0},       {"jwc_temp.txt.~-1~", 0},
      {"jwc_temp.txt~", 0},           {"jwc_temp.txt.~1~x", 0},
      {"xjwc_temp.txt.~1~", 0},       {"jwc_temp.txt.~1", 0},
      {"jwc_temp.txt.~999999999999999999~", 999999999999999999ULL},
      {"jwc_temp.txt.~1000000000000000000~", 0},
  };
  for (const auto& [entry, n] : entries) EXPECT_EQ(numberedof(entry, kName), n) << entry;
  EXPECT_EQ(highestnumbered(kDrawing), 0u);
  put("jwc_temp.txt.~2~", "two");
  put("jwc_temp.txt.~10~", "ten");
  put("jwc_temp.txt.~9~", "nine");
  put("jwc_temp.txt.~011~", "not one");
  EXPECT_EQ(highestnumbered(kDrawing), 10u);
}

// A backup name that no backup may take: a directory; and the drawing is
// then not replaced either.
TEST_F(FilesTest, ABackupNameThatIsADirectoryKeepsTheDrawing) {
  constexpr char kBackup[] = "jwc_temp.txt~";
  fs::create_directory(kBackup);
  put(kDrawing, "old\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  bool taken = false;
  std::string why;
  EXPECT_FALSE(canholdbackup(in, kBackup, taken, why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(canholdbackup(in, "jwc_temp.txt.bak", taken, why));
  EXPECT_FALSE(taken);
  EXPECT_EQ(readall(in), "old\r\n");
  WorkFile w;
  writework(w, in, "new");
  in.close();
  EXPECT_EQ(w.replace(kDrawing, in, kFallback, kBackup), Replaced::kNoBackup);
  EXPECT_EQ(get(kDrawing), "old\r\n");
  EXPECT_EQ(get(kFallback), "new");
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing, kBackup, kFallback}));
}

#ifdef _WIN32
// What may stand under a backup's name by its attributes: a plain file,
// hidden or archived as it may be, is replaced; a reparse point (a link or
// a junction, which Wine cannot make), a directory and a read-only file
// are refused.
TEST(BackupName, ALinkADirectoryOrAReadOnlyFileIsRefused) {
  struct Case {
    DWORD attributes;
    bool refused;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, false},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, false},
      {FILE_ATTRIBUTE_REPARSE_POINT, true},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, true},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, true},
      {FILE_ATTRIBUTE_DIRECTORY, true},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backupattributesrefusal(c.attributes) != 0, c.refused) << c.attributes;
  }
}

// The work file is hidden while it is the run's own, as its dot hides it
// on POSIX; the new drawing and a kept temp.txt are not.
TEST_F(FilesTest, TheWorkFileIsHiddenUntilItTakesItsPlace) {
  auto hiddenwork = [&] {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind(".quornel-", 0) == 0) {
        return (::GetFileAttributesW(e.path().c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
      }
    }
    return false;
  };
  EXPECT_EQ(rewriteto("old\r\n", "new", [&] { EXPECT_TRUE(hiddenwork()); }), Replaced::kDone);
  EXPECT_EQ(::GetFileAttributesA(kDrawing) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(rewriteto("old\r\n", "new", [&] { fs::remove(kDrawing); }), Replaced::kChanged);
  EXPECT_EQ(::GetFileAttributesA(kFallback) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#endif

// Work files that killed runs left behind go; the drawing itself, a
// directory and names that only look alike stay.
TEST_F(FilesTest, LeftoversOfKilledRunsGo) {
  put(".quornel-0123456789ab", "left by a killed run");
  put(".quornel-0123456789abc", "not one of ours");
  put(".quornel-01234567", "not one of ours");
  put("quornel-0123456789ab", "not one of ours");
  fs::create_directory(".quornel-aaaaaaaaaaaa");
  std::set<std::string> stay{".quornel-0123456789abc", ".quornel-01234567",
                             "quornel-0123456789ab", ".quornel-aaaaaaaaaaaa", kDrawing};
#ifdef _WIN32
  put(kDrawing, "old\r\n");
  // A Windows run marks its work file with the system attribute until it
  // is complete: only a marked one is a leftover; an unmarked one may be a
  // native run's, and stays.
  ASSERT_TRUE(::SetFileAttributesA(".quornel-0123456789ab", FILE_ATTRIBUTE_SYSTEM));
  put(".quornel-cccccccccccc", "a file that no Windows run marked");
  stay.insert(".quornel-cccccccccccc");
#else
  // The drawing's only name looks like a leftover: it stays.
  put(".quornel-bbbbbbbbbbbb", "the drawing");
  fs::create_symlink(".quornel-bbbbbbbbbbbb", kDrawing);
  stay.insert(".quornel-bbbbbbbbbbbb");
#endif
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  in.close();
  removeleftovers(in.facts(), kDrawing);
  EXPECT_EQ(names(), stay);
}

#ifndef _WIN32
// A killed run with -b may leave a private second name of the drawing (its
// backup's link): it goes while jwc_temp.txt names the drawing plainly; a
// private name that jwc_temp.txt reaches through a symbolic link is the
// drawing's real name, and stays.
TEST_F(FilesTest, APrivateSecondNameOfTheDrawingGoes) {
  put(kDrawing, "old\r\n");
  fs::create_hard_link(kDrawing, ".quornel-dddddddddddd");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  in.close();
  EXPECT_TRUE(removeleftovers(in.facts(), kDrawing));  // the drawing's change time is the run's
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing}));
  EXPECT_EQ(get(kDrawing), "old\r\n");
  fs::rename(kDrawing, ".quornel-eeeeeeeeeeee");
  fs::create_hard_link(".quornel-eeeeeeeeeeee", "elsewhere.txt");
  fs::create_symlink(".quornel-eeeeeeeeeeee", kDrawing);
  EXPECT_FALSE(removeleftovers(in.facts(), kDrawing));
  EXPECT_EQ(names(), (std::set<std::string>{kDrawing, ".quornel-eeeeeeeeeeee", "elsewhere.txt"}));
}

// The exchange file's own lock keeps a second run out as the directory's
// does, and stays when the drawing is closed for the replacement.
TEST_F(FilesTest, TheDrawingsLockHoldsUntilTheFileGoes) {
  put(kDrawing, "old\r\n");
  Patience none(0);
  auto first = std::make_unique<InputFile>();
  ASSERT_TRUE(first->open(kDrawing));
  ASSERT_EQ(first->lock(none), Lock::kHeld);
  first->close();
  InputFile second;
  ASSERT_TRUE(second.open(kDrawing));
  EXPECT_EQ(second.lock(none), Lock::kGaveUp);
  first.reset();
  EXPECT_EQ(second.lock(none), Lock::kHeld);
  EXPECT_TRUE(second.isnamed(kDrawing));
  EXPECT_FALSE(second.isnamed(kFallback));
}

// A link under the fallback name is never written through, neither while
// the run writes nor when a stale one goes.
TEST_F(FilesTest, APlantedLinkIsRemovedNotFollowed) {
  put("third", "someone's file");
  fs::create_symlink("third", kFallback);
  EXPECT_EQ(rewriteto("old\r\n", "new"), Replaced::kDone);
  EXPECT_EQ(get(kDrawing), "new");
  EXPECT_EQ(get("third"), "someone's file");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(kFallback)));
}

// The drawing's only name is never removed nor replaced, even when it is
// the fallback.
TEST_F(FilesTest, CreateRefusesAFallbackThatIsTheDrawingsOnlyName) {
  put(kFallback, "old drawing\r\n");
  fs::create_symlink(kFallback, kDrawing);
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  WorkFile w;
  EXPECT_FALSE(w.create(in, kFallback));
  EXPECT_EQ(w.reason(), "holds the drawing itself, which jwc_temp.txt links to");
  EXPECT_EQ(get(kFallback), "old drawing\r\n");
}

// Dry runs share the locks, so that they never keep each other waiting;
// a run, which holds them alone, waits for them and they for it.
TEST_F(FilesTest, SharedLocksAdmitEachOtherAndKeepARunOut) {
  put(kDrawing, "old\r\n");
  Patience none(0);
  DirectoryLock a(Share::kShared), b(Share::kShared), alone;
  ASSERT_EQ(a.acquire(none), Lock::kHeld);
  EXPECT_EQ(b.acquire(none), Lock::kHeld);
  EXPECT_EQ(alone.acquire(none), Lock::kGaveUp);
  InputFile fa(Share::kShared), fb(Share::kShared), falone;
  ASSERT_TRUE(fa.open(kDrawing) && fb.open(kDrawing) && falone.open(kDrawing));
  ASSERT_EQ(fa.lock(none), Lock::kHeld);
  EXPECT_EQ(fb.lock(none), Lock::kHeld);
  EXPECT_EQ(falone.lock(none), Lock::kGaveUp);
}

// Root may write any file, so a test of what an ordinary user may not do
// runs, under root, once more as nobody: this test program again, limited
// to the test at hand, through setpriv, which drops the rights for good.
// Gives that run's exit status, or -1 where the rights cannot be dropped.
int againasnobody() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  const std::string setpriv = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((setpriv + "true").c_str()) != 0) return -1;
  const std::string again = setpriv + "'" + self + "' --gtest_filter=" + test->test_suite_name() +
                            "." + test->name();
  const int status = std::system(again.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A drawing this user may not write is refused.
TEST_F(FilesTest, MayWriteFollowsTheRights) {
  if (::geteuid() == 0) {
    const int status = againasnobody();
    if (status < 0) GTEST_SKIP() << "root may write any file, and cannot drop to nobody here";
    EXPECT_EQ(status, 0) << "as nobody";
    return;
  }
  put(kDrawing, "old\r\n");
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  EXPECT_TRUE(in.maywrite());
  ASSERT_EQ(::chmod(kDrawing, 0444), 0);
  EXPECT_FALSE(in.maywrite());
  EXPECT_EQ(in.reason(), "Permission denied");
}

TEST_F(FilesTest, TheWorkFileTakesThePermissionBitsOfTheDrawing) {
  for (unsigned mode : {0640u, 0600u, 0444u, 0604u}) {
    SCOPED_TRACE(mode);
    put(kDrawing, "old\r\n");
    ASSERT_EQ(::chmod(kDrawing, mode), 0);
    InputFile in;
    ASSERT_TRUE(in.open(kDrawing));
    WorkFile w;
    ASSERT_TRUE(w.create(in, kFallback)) << w.reason();
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(readall(in), "old\r\n");
    in.close();
    ASSERT_EQ(w.replace(kDrawing, in, kFallback), Replaced::kDone);
    struct stat st;
    ASSERT_EQ(::stat(kDrawing, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ::chmod(kDrawing, 0600);
  }
}

#endif

// A drawing whose rights cannot be read (here a file closed again) counts
// as writable: what the system refuses, it refuses where the run writes.
TEST_F(FilesTest, MayWriteCountsADrawingWhoseRightsCannotBeReadAsWritable) {
  put(kDrawing, "old\r\n");
#ifdef _WIN32
  ASSERT_TRUE(::SetFileAttributesA(kDrawing, FILE_ATTRIBUTE_READONLY));
  const bool mayanyway = false;
#else
  ASSERT_EQ(::chmod(kDrawing, 0444), 0);
  const bool mayanyway = ::geteuid() == 0;  // root may write any file
#endif
  InputFile in;
  ASSERT_TRUE(in.open(kDrawing));
  EXPECT_EQ(in.maywrite(), mayanyway) << "a read-only drawing, its rights read";
  in.close();
  EXPECT_TRUE(in.maywrite()) << "its rights unknown";
#ifdef _WIN32
  ::SetFileAttributesA(kDrawing, FILE_ATTRIBUTE_NORMAL);
#endif
}

#ifdef __linux__
// An ACL entry and a user attribute stay with the new drawing, and the
// group bits (the ACL's mask) are not widened for the owning group.
TEST_F(FilesTest, AclAndUserAttributesAreKept) {
  put(kDrawing, "old\r\n");
  const std::string a = testing::nobodyacl();
  if (::setxattr(kDrawing, "system.posix_acl_access", a.data(), a.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  const bool user = ::setxattr(kDrawing, "user.origin", "host", 4, 0) == 0;
  EXPECT_EQ(rewriteto(get(kDrawing), "new"), Replaced::kDone);
  EXPECT_EQ(get(kDrawing), "new");
  EXPECT_EQ(testing::xattrvalue(kDrawing, "system.posix_acl_access"), a);
  struct stat st;
  ASSERT_EQ(::stat(kDrawing, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u) << "the mask gives the group bits";
  if (user) {
    EXPECT_EQ(testing::xattrvalue(kDrawing, "user.origin"), "host");
  } else {
    std::printf("no user attributes on this file system: %s\n", std::strerror(errno));
  }
}

// The directory's default ACL x the drawing's own: the new drawing has the
// drawing's ACL, or none where it had none, whatever the directory would
// give a new file, and the drawing's mode bits.
TEST_F(FilesTest, TheNewDrawingHasTheOldOnesAclOrNoneWhateverTheDirectoryGives) {
  const std::string a = testing::nobodyacl();
  for (bool withdefault : {false, true}) {
    for (bool withacl : {false, true}) {
      SCOPED_TRACE(std::string(withdefault ? "default ACL" : "no default ACL") + ", " +
                   (withacl ? "drawing ACL" : "no drawing ACL"));
      ::removexattr(".", "system.posix_acl_default");
      fs::remove(kDrawing);
      put(kDrawing, "old\r\n");
      ASSERT_EQ(::chmod(kDrawing, 0640), 0);
      if (withacl && ::setxattr(kDrawing, "system.posix_acl_access", a.data(), a.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
      }
      if (withdefault &&
          ::setxattr(".", "system.posix_acl_default", a.data(), a.size(), 0) != 0) {
        GTEST_SKIP() << "no default ACLs on this file system: " << std::strerror(errno);
      }
      struct stat before, after;
      ASSERT_EQ(::stat(kDrawing, &before), 0);
      const std::string acl = testing::xattrvalue(kDrawing, "system.posix_acl_access");
      EXPECT_EQ(rewriteto(get(kDrawing), "new"), Replaced::kDone);
      EXPECT_EQ(get(kDrawing), "new");
      EXPECT_EQ(testing::xattrvalue(kDrawing, "system.posix_acl_access"), acl);
      ASSERT_EQ(::stat(kDrawing, &after), 0);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    }
  }
  ::removexattr(".", "system.posix_acl_default");
}
#endif

}  // namespace
}  // namespace quornel
