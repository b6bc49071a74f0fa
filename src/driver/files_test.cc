// The file layer of the platform at hand (files_posix.cc or files_win32.cc;
// the Windows build runs these under Wine): bytes pass unchanged in both
// directions, and the replacement either happens whole or leaves the
// exchange file as it was.
#include "driver/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <thread>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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

  fs::path dir_;
};

// CR, LF, Ctrl-Z, NUL and Shift-JIS bytes: the layer above does the text
// mode, so none of them may be touched here.
using namespace std::string_literals;
const std::string kBytes = "hd\r\nA\rB\n\x1a" "after\0end \x81\x99\x82\xa0\r\n"s;

TEST_F(FilesTest, WrittenBytesReadBackUnchanged) {
  OutputFile out;
  ASSERT_TRUE(out.create(path("f").c_str()));
  ASSERT_TRUE(out.write(kBytes.data(), kBytes.size()));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(get("f"), kBytes);

  InputFile in;
  ASSERT_TRUE(in.open(path("f").c_str()));
  EXPECT_EQ(readall(in), kBytes);
}

TEST_F(FilesTest, LargeWriteGoesOutWhole) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  OutputFile out;
  ASSERT_TRUE(out.create(path("big").c_str()));
  ASSERT_TRUE(out.write(big.data(), big.size()));
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(get("big") == big);
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  put("f", "a longer old content\r\n");
  OutputFile out;
  ASSERT_TRUE(out.create(path("f").c_str()));
  ASSERT_TRUE(out.write("new", 3));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(get("f"), "new");
}

TEST_F(FilesTest, OpenFailsOnAMissingFile) {
  InputFile in;
  EXPECT_FALSE(in.open(path("missing").c_str()));
}

TEST_F(FilesTest, CreateFailsOnADirectory) {
  fs::create_directory(path("d"));
  OutputFile out;
  EXPECT_FALSE(out.create(path("d").c_str()));
  EXPECT_TRUE(fs::is_directory(path("d")));
}

// POSIX opens a directory and fails at the first read; Windows refuses the
// open itself. Either way no bytes come from it.
TEST_F(FilesTest, ADirectoryNeverReadsAsAFile) {
  fs::create_directory(path("d"));
  InputFile in;
  if (in.open(path("d").c_str())) {
    char buf[16];
    EXPECT_LT(in.read(buf, sizeof buf), 0);
  }
#ifdef _WIN32
  EXPECT_FALSE(InputFile().open(path("d").c_str()));
#endif
}

TEST_F(FilesTest, ReplaceTakesThePlaceOfTheOldFile) {
  put("old", "old drawing\r\n");
  put("new", kBytes);
  ASSERT_TRUE(replacefile(path("new").c_str(), path("old").c_str()));
  EXPECT_EQ(get("old"), kBytes);
  EXPECT_FALSE(fs::exists(path("new")));
}

TEST_F(FilesTest, ReplaceWhereNoOldFileStands) {
  put("new", kBytes);
  ASSERT_TRUE(replacefile(path("new").c_str(), path("old").c_str()));
  EXPECT_EQ(get("old"), kBytes);
  EXPECT_FALSE(fs::exists(path("new")));
}

TEST_F(FilesTest, FailedReplaceLeavesBothAsTheyWere) {
  // A directory in the exchange file's place cannot be replaced by a file.
  fs::create_directory(path("old"));
  put("old/inside", "kept");
  put("new", kBytes);
  EXPECT_FALSE(replacefile(path("new").c_str(), path("old").c_str()));
  EXPECT_EQ(get("old/inside"), "kept");
  EXPECT_EQ(get("new"), kBytes);

  // No file to move: the old one stays.
  put("drawing", "old drawing\r\n");
  EXPECT_FALSE(replacefile(path("missing").c_str(), path("drawing").c_str()));
  EXPECT_EQ(get("drawing"), "old drawing\r\n");
}

#ifdef _WIN32
// Windows refuses to replace a file that another handle holds open.
HANDLE holdopen(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FilesTest, ReplaceFailsWhileTheOldFileIsHeldOpen) {
  put("old", "old drawing\r\n");
  put("new", kBytes);
  HANDLE h = holdopen(path("old"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(replacefile(path("new").c_str(), path("old").c_str()));
  ::CloseHandle(h);
  EXPECT_EQ(get("old"), "old drawing\r\n");
  EXPECT_EQ(get("new"), kBytes);
}

// A scanner that looks at the file for a moment only delays the replacement.
TEST_F(FilesTest, ReplaceWaitsOutABriefHold) {
  put("old", "old drawing\r\n");
  put("new", kBytes);
  HANDLE h = holdopen(path("old"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread release([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::CloseHandle(h);
  });
  bool replaced = replacefile(path("new").c_str(), path("old").c_str());
  release.join();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(get("old"), kBytes);
  EXPECT_FALSE(fs::exists(path("new")));
}
#endif

TEST_F(FilesTest, RemoveDeletesAndIgnoresAMissingFile) {
  put("f", "x");
  removefile(path("f").c_str());
  EXPECT_FALSE(fs::exists(path("f")));
  removefile(path("f").c_str());  // already gone: nothing happens
  EXPECT_FALSE(fs::exists(path("f")));
}

TEST_F(FilesTest, AnOpenFileIsClosedByItsDestructor) {
  put("f", "x");
  {
    InputFile in;
    ASSERT_TRUE(in.open(path("f").c_str()));
    OutputFile out;
    ASSERT_TRUE(out.create(path("g").c_str()));
  }
  // Windows refuses to delete or replace a file that is still open.
  put("new", "y");
  EXPECT_TRUE(replacefile(path("new").c_str(), path("f").c_str()));
  removefile(path("g").c_str());
  EXPECT_FALSE(fs::exists(path("g")));
}

}  // namespace
}  // namespace quornel
