// The look at the first bytes: a UTF-16 mark at the very start, a NUL in
// the first kilobyte, each however the reads cut the bytes; the bytes pass
// unchanged.
#include "exchange/firstbytes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/reader.h"

namespace quornel {
namespace {

using testing::PieceSource;

TEST(FirstBytes, SeesTheMarkAndNulBytesAndPassesEverything) {
  using namespace std::string_literals;
  const std::string text = testing::lines(3000);
  struct Case {
    const char* name;
    std::string data;
    bool bom, nul;
  } cases[] = {
      {"a drawing", text, false, false},
      {"UTF-16 little-endian", "\xFF\xFE" "h\0s\0"s + text, true, true},
      {"UTF-16 big-endian", "\xFE\xFF\0h\0s"s + text, true, true},
      {"the mark later is no mark", "A\xFF\xFE" + text, false, false},
      {"a lone FF", "\xFF" "A" + text, false, false},
      {"one byte", "\xFF", false, false},
      {"empty", "", false, false},
      {"NUL at byte 1023", text.substr(0, 1023) + '\0' + text, false, true},
      {"NUL at byte 1024 is past the look", text.substr(0, 1024) + '\0' + text, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceSource raw(c.data, false);  // pieces of 1 to 250 bytes
    FirstBytes first(raw);
    TextReader in(first, 16);
    std::string got;
    for (int b; (b = in.get()) != kEnd;) got += static_cast<char>(b);
    std::string want;
    bool ended = false;
    std::string copy = c.data;
    want.assign(copy.data(), totext(copy.data(), copy.size(), ended));
    EXPECT_EQ(got, want);
    EXPECT_EQ(first.utf16bom(), c.bom);
    EXPECT_EQ(first.nul(), c.nul);
  }
}

}  // namespace
}  // namespace quornel
