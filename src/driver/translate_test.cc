/*
 * Checks that trf() puts numbered pieces into a sentence and leaves braces that name no piece as
 * they stand.
 */
#include "driver/translate.h"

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
  // Both digits count: {10} is read as 1 * 10 + 0, so the tenth piece goes in.
  EXPECT_EQ(trf("{10}-{1}", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}), "ten-1");
}

}  // namespace
}  // namespace quornel
