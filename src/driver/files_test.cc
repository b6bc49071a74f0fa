// The file layer of the platform at hand (files_posix.cc or files_win32.cc;
// the Windows build runs these under Wine): bytes pass unchanged in both
// directions, the exchange file is one regular file read as often as it is
// rewound, the work file is created new whatever stood under its name and
// goes again unless it took the exchange file's place, and the replacement
// either happens whole or leaves the exchange file as it was.
#include "driver/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <thread>

namespace quornel {
namespace {

namespace fs = std::filesystem;

// A fresh, empty directory for each test, removed with all it holds.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("quornel-files-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  void put(const char* name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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
  // A work file at `name` holding `bytes`, committed.
  void writework(WorkFile& w, const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(w.create(name.c_str(), FileFacts{})) << w.reason();
    ASSERT_TRUE(w.write(bytes.data(), bytes.size()));
    ASSERT_TRUE(w.commit()) << w.reason();
  }

  fs::path dir_;
};

// CR, LF, Ctrl-Z, NUL and Shift-JIS bytes: the layer above does the text
// mode, so none of them may be touched here.
using namespace std::string_literals;
const std::string kBytes =
    "hd\r\nA\rB\n\x1a"
    "after\0end \x81\x99\x82\xa0\r\n"s;

TEST_F(FilesTest, WrittenBytesReadBackUnchangedTwiceOverARewind) {
  const std::string work = path("work"), old = path("old");
  put("old", "old drawing\r\n");
  {
    WorkFile w;
    writework(w, work, kBytes);
    ASSERT_TRUE(w.replace(old.c_str())) << w.reason();
  }
  EXPECT_EQ(get("old"), kBytes);
  EXPECT_FALSE(fs::exists(work));

  InputFile in;
  ASSERT_TRUE(in.open(old.c_str())) << in.reason();
  EXPECT_EQ(readall(in), kBytes);
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(readall(in), kBytes);
}

TEST_F(FilesTest, LargeWriteGoesOutWhole) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  const std::string work = path("big"), to = path("to");
  WorkFile w;
  writework(w, work, big);
  ASSERT_TRUE(w.replace(to.c_str()));
  EXPECT_TRUE(get("to") == big);
}

TEST_F(FilesTest, OpenRefusesWhatIsNoRegularFile) {
  InputFile in;
  EXPECT_FALSE(in.open(path("missing").c_str()));
  EXPECT_FALSE(in.reason().empty());
  fs::create_directory(path("d"));
  EXPECT_FALSE(in.open(path("d").c_str()));
  EXPECT_FALSE(in.reason().empty());
#ifndef _WIN32
  // A FIFO with no writer would block an open made without O_NONBLOCK.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(in.open(path("fifo").c_str()));
  EXPECT_EQ(in.reason(), "not a regular file");
  EXPECT_FALSE(in.open("/dev/zero"));
  EXPECT_EQ(in.reason(), "not a regular file");
#endif
}

// A file left under the work file's name is removed and a new one made.
TEST_F(FilesTest, CreateStartsAFreshFileUnderTheName) {
  put("work", "a longer old content\r\n");
  const std::string work = path("work"), to = path("to");
  WorkFile w;
  writework(w, work, "new");
  ASSERT_TRUE(w.replace(to.c_str()));
  EXPECT_EQ(get("to"), "new");
}

TEST_F(FilesTest, CreateFailsOnADirectoryAndLeavesIt) {
  fs::create_directory(path("d"));
  put("d/inside", "kept");
  const std::string d = path("d");
  {
    WorkFile w;
    EXPECT_FALSE(w.create(d.c_str(), FileFacts{}));
    EXPECT_FALSE(w.reason().empty());
  }
  EXPECT_EQ(get("d/inside"), "kept");
}

// Until it is replaced, the work file is removed when it goes: a run that
// fails half way leaves nothing to be taken for a drawing.
TEST_F(FilesTest, AnUnfinishedWorkFileIsRemoved) {
  const std::string work = path("work");
  {
    WorkFile w;
    ASSERT_TRUE(w.create(work.c_str(), FileFacts{}));
    ASSERT_TRUE(w.write("part", 4));
  }
  EXPECT_FALSE(fs::exists(work));
  {
    WorkFile w;
    writework(w, work, "whole");  // committed, never replaced
  }
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(FilesTest, FailedReplaceKeepsTheWorkFileAndTheOldOne) {
  // A directory in the exchange file's place cannot be replaced by a file.
  fs::create_directory(path("old"));
  put("old/inside", "kept");
  const std::string work = path("work"), old = path("old");
  {
    WorkFile w;
    writework(w, work, kBytes);
    EXPECT_FALSE(w.replace(old.c_str()));
    EXPECT_FALSE(w.reason().empty());
  }
  EXPECT_EQ(get("old/inside"), "kept");
  EXPECT_EQ(get("work"), kBytes);
}

// A second holder of the directory's lock waits until the first lets go;
// a lock once released can be taken again.
TEST_F(FilesTest, TheLockKeepsASecondHolderWaiting) {
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto first = std::make_unique<DirectoryLock>();
  ASSERT_TRUE(first->acquire());
  std::atomic<bool> taken{false};
  std::thread second([&] {
    DirectoryLock lock;
    EXPECT_TRUE(lock.acquire());
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(taken) << "the second holder did not wait";
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  DirectoryLock again;
  EXPECT_TRUE(again.acquire());
  fs::current_path(before);
}

#ifndef _WIN32
// A link under the work file's name is removed, never written through.
TEST_F(FilesTest, APlantedLinkIsRemovedNotFollowed) {
  put("third", "someone's file");
  fs::create_symlink(path("third"), path("work"));
  const std::string work = path("work"), to = path("to");
  WorkFile w;
  writework(w, work, "new");
  EXPECT_FALSE(fs::is_symlink(work));
  EXPECT_EQ(get("third"), "someone's file");
  ASSERT_TRUE(w.replace(to.c_str()));
  EXPECT_EQ(get("to"), "new");
}

// The drawing's only name is never removed, even when asked for.
TEST_F(FilesTest, CreateRefusesTheNameOfTheFileItCopies) {
  put("drawing", "old drawing\r\n");
  const std::string drawing = path("drawing");
  InputFile in;
  ASSERT_TRUE(in.open(drawing.c_str()));
  WorkFile w;
  EXPECT_FALSE(w.create(drawing.c_str(), in.facts()));
  EXPECT_EQ(get("drawing"), "old drawing\r\n");
}

TEST_F(FilesTest, TheWorkFileTakesThePermissionBitsOfTheDrawing) {
  for (unsigned mode : {0640u, 0600u, 0444u}) {
    SCOPED_TRACE(mode);
    put("drawing", "old\r\n");
    ASSERT_EQ(::chmod(path("drawing").c_str(), mode), 0);
    const std::string drawing = path("drawing"), work = path("work");
    InputFile in;
    ASSERT_TRUE(in.open(drawing.c_str()));
    WorkFile w;
    ASSERT_TRUE(w.create(work.c_str(), in.facts())) << w.reason();
    ASSERT_TRUE(w.commit());
    in.close();
    ASSERT_TRUE(w.replace(drawing.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(drawing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}
#endif

}  // namespace
}  // namespace quornel
