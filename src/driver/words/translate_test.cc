#include "driver/words/translate.h"

#include <gtest/gtest.h>

namespace quornel {
namespace {

TEST(Translate, PiecesGoWhereTheSentencePutsThem) {
  struct Case {
    const char* english;
    std::string want;
  } cases[] = {
      {"{1}: {2}", "a: b"},
      {"{2} before {1}", "b before a"},
      {"{1}{1}", "aa"},
      {"{3} has no piece", "{3} has no piece"},
      {"{x} {} {1", "{x} {} {1"},
      {"no pieces", "no pieces"},
  };
  for (const Case& c : cases) EXPECT_EQ(trf(c.english, {"a", "b"}), c.want) << c.english;
}

TEST(Translate, ManyPieces) {
  EXPECT_EQ(trf("{10}-{1}", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}), "ten-1");
}

// With no catalogue (the unit tests choose no language) every form is the
// English one, the context changing nothing and the count choosing the
// singular for one alone.
TEST(Translate, EnglishWithoutACatalogue) {
  EXPECT_STREQ(tr("not a regular file"), "not a regular file");
  EXPECT_STREQ(trin("open", "{1}: {2}"), "{1}: {2}");
  EXPECT_EQ(trfin("read", "{1}: {2}", {"jwc_temp.txt", "Is a directory"}),
            "jwc_temp.txt: Is a directory");
  struct Case {
    unsigned long n;
    const char* want;
  } cases[] = {{0, "0 bytes"}, {1, "1 byte"}, {2, "2 bytes"}, {11, "11 bytes"}, {101, "101 bytes"}};
  for (const Case& c : cases) {
    EXPECT_EQ(trfn("{1} byte", "{1} bytes", c.n, {std::to_string(c.n)}), c.want) << c.n;
  }
  EXPECT_EQ(fillpieces("{2}/{1}", {"a", "b"}), "b/a");
}

}  // namespace
}  // namespace quornel
