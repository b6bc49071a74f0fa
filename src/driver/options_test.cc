/*
 * Runs short argument lists through parseoptions by way of one helper and compares a single field
 * of the returned Options per check, so no state passes between cases.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

Options parse(std::vector<const char*> args) {
  // parseoptions reads from argv[1] on, so a program name must fill index 0, or the first argument
  // of a case would be skipped.
  args.insert(args.begin(), "quornel");
  return parseoptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, ReplacementText) {
  struct Case {
    std::vector<const char*> args;
    std::string_view ss;
  } cases[] = {
      {{}, ""},
      {{"/s"}, ""},
      {{"/sABC"}, "ABC"},
      {{"/SABC"}, "ABC"},
      {{"/sABC", "/sXYZ"}, "ABC"},              // the leftmost decides
      {{"/s\x82\xA0\x83\x5C"}, "\x82\xA0\x83\x5C"},  // Shift-JIS byte for byte
      {{"/sA B"}, "A B"},
      {{"/x", "word", "s", "/"}, ""},           // not options
      {{"/\x82\xA0"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(parse(c.args).ss), escaped(c.ss));
  // At most 256 bytes of text.
  std::string longarg = "/s" + std::string(300, 'x');
  EXPECT_EQ(parse({longarg.c_str()}).ss, std::string(256, 'x'));
}

TEST(Options, AlignmentMode) {
  struct Case {
    std::vector<const char*> args;
    // The truncated number keeps its low 16 bits, read as signed: 65538 - 65536 gives 2, 32768
    // becomes -32768, and 1234567890 - 18838 * 65536 leaves 722.
    std::int16_t hii;
  } cases[] = {
      {{}, 0},           {{"/h"}, 0},        {{"/h1"}, 1},          {{"/H2"}, 2},
      {{"/h2", "/h1"}, 2},                    {{"/h1.9"}, 1},        {{"/h-0.7"}, 0},
      {{"/h-1.5"}, -1},  {{"/h3"}, 3},        {{"/hx"}, 0},          {{"/h65538"}, 2},
      {{"/h65537"}, 1},  {{"/h32768"}, -32768}, {{"/h 2"}, 2},       {{"/h2abc"}, 2},
      {{"/h1e1"}, 10},   {{"/h1e"}, 1},       {{"/h\x82\x51"}, 0},
      {{"/h12345678901"}, 722},     // only bytes 3 to 12 count: 1234567890
      {{"/h1.2345e18"}, 16384},     // 12345 * 10^14 still fits 64 bits
      {{"/h9.3e18"}, 0},  {{"/h-9.3e18"}, 0},  // beyond a 64-bit integer
      {{"/hinf"}, 0},
  };
  for (const auto& c : cases) {
    // The case without arguments has no args[0] to show in the message.
    EXPECT_EQ(parse(c.args).hii, c.hii) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Options, Help) {
  EXPECT_TRUE(parse({"/?"}).help);
  EXPECT_TRUE(parse({"/sA", "--help"}).help);
  // Help must match the whole argument, while /s and /h are known by their first two bytes.
  EXPECT_FALSE(parse({"/?x"}).help);
  EXPECT_FALSE(parse({"/sA"}).help);
}

}  // namespace
}  // namespace quornel
