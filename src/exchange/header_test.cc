#include "exchange/header.h"

#include <gtest/gtest.h>

#include <string>

namespace quornel {
namespace {

rwstate scan(std::string_view input) {
  rwstate st;
  MemorySource src(input);
  TextReader in(src, 16);  // small, so tokens and numbers straddle refills
  scanheader(in, st);
  return st;
}

TEST(HeaderScan, LoadsTablesAndSelectsStyle) {
  rwstate st = scan(
      "hs 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\n"
      "hcw 4 5 6 7 8 9 10 11 12 13\r\nhch 1 1 1 1 1 1 1 1 1 1\r\n"
      "hcd 2 3 4 5 6 7 8 9 10 11\r\nlg2\r\nly7\r\ncn3\r\n#\r\nlg5\r\ncn1\r\n");
  EXPECT_EQ(st.hs[15], 16);
  EXPECT_EQ(st.hcw[10], 13);
  EXPECT_EQ(st.hch[1], 1);
  EXPECT_EQ(st.hcd[1], 2);
  EXPECT_EQ(st.lgi, 2);
  EXPECT_EQ(st.hsf, 3);   // hs[2], taken when the style was chosen
  EXPECT_EQ(st.hcwf, 6);  // style 3's width and spacing are in force
  EXPECT_EQ(st.hcdf, 4);
  EXPECT_EQ(st.hcwf, st.hcw[3]);
  EXPECT_EQ(st.hcdf, st.hcd[3]);
  EXPECT_EQ(st.lgs, "lg2");
  EXPECT_EQ(st.lys, "ly7");
  EXPECT_TRUE(st.lgnon && st.lynon);
}

TEST(HeaderScan, Cases) {
  struct Case {
    const char* what;
    std::string_view input;
    int lgi, style;  // the style whose width and spacing are in force
    float hsf, hcwf;
    std::string_view lgs, lys;
  } cases[] = {
      {"the first lg is saved, the last one counts", "lg1 lgA\n", 10, 0, 0, 0, "lg1", ""},
      {"a style before any lg takes group 0", "hs 5 6\nhcw 4\ncn1 lg1\n", 1, 1, 5, 4, "lg1", ""},
      {"a style after lg takes that group", "hs 5 6\nhcw 4\nlg1 cn1\n", 1, 1, 6, 4, "lg1", ""},
      {"a short table stops at a word, which is a token", "hs 5 lg1\ncn1\n", 1, 1, 0, 0,
       "lg1", ""},
      {"without # the whole file is the header", "ly3\nch 1 2 3 4 \"x\nlg2\n", 2, 0, 0, 0,
       "lg2", "ly3"},
      {"#A does not stop the scan", "#A lg1\n", 1, 0, 0, 0, "lg1", ""},
      {"# stops the scan", "a # lg1\n", 0, 0, 0, 0, "", ""},
      {"a group out of range selects nothing but is saved", "lg3 lg10\n", 3, 0, 0, 0,
       "lg3", ""},
      {"a negative group selects nothing", "lg-1\n", 0, 0, 0, 0, "lg-1", ""},
      {"a bare lg is group 0", "lg1 lg\n", 0, 0, 0, 0, "lg1", ""},
      {"styles out of range select nothing", "hcw 4 5\ncn2 cn0 cn cn11 cn-1\n", 0, 2, 0, 5,
       "", ""},
      {"the number part is bytes 3 to 12", "lg0000000001 lg00000000001\n", 0, 0, 0, 0,
       "lg0000000001", ""},
      {"tokens are whole, however long", "ly0123456789abcdef\n", 0, 0, 0, 0, "",
       "ly0123456789abcdef"},
  };
  for (const Case& c : cases) {
    rwstate st = scan(c.input);
    EXPECT_EQ(st.lgi, c.lgi) << c.what;
    EXPECT_EQ(st.hcwf, st.hcw[c.style]) << c.what;
    EXPECT_EQ(st.hcdf, st.hcd[c.style]) << c.what;
    EXPECT_EQ(st.hsf, c.hsf) << c.what;
    EXPECT_EQ(st.hcwf, c.hcwf) << c.what;
    EXPECT_EQ(st.lgs, c.lgs) << c.what;
    EXPECT_EQ(st.lys, c.lys) << c.what;
  }
}

TEST(HeaderScan, SkipsWhatDoesNotParse) {
  // Each entry is one conversion, and one that fails leaves its entry as it
  // was: "-" and "." are lost and the white space after them is read again;
  // "x" stops its conversion and every one after it, then is a token.
  rwstate st = scan("hcw 1 - 3 .\n4 x 5 lg1\n");
  const float want[] = {0, 1, 0, 3, 0, 4, 0, 0, 0, 0, 0};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(st.hcw[i], want[i]) << "hcw[" << i << "]";
  EXPECT_EQ(st.lgi, 1);  // the scan went on from "x", token by token
}

}  // namespace
}  // namespace quornel
