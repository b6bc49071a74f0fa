#include "exchange/format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

// readtoken looks for white space eight bytes at a time among the bytes
// below 0x21; the other control bytes there belong to the token.
TEST(ReadToken, EndsOnlyAtWhiteSpace) {
  const std::string_view inner[] = {
      "a", "abcdefgh", "abcdefghijklmnopq",
      std::string_view("\x00\x01\x08\x0E\x1F!\x7F", 7),    // controls that are no white space
      "\x80\xA0\xFF\x81\x40x\x82\xA0",                       // high bytes, the full-width blank
      std::string_view("0123456\x00" "89abcdef\x1F", 17),
  };
  const std::string_view spaces[] = {" ", "\t", "\n", "\v", "\f", "\r\n", "  \t"};
  for (std::string_view tok : inner) {
    for (std::string_view sp : spaces) {
      std::string text = std::string(sp) + std::string(tok) + std::string(sp) + "next";
      for (std::size_t bufsize : {std::size_t{1}, std::size_t{5}, std::size_t{9},
                                  std::size_t{1} << 16}) {
        MemorySource src(text);
        TextReader in(src, bufsize);
        std::string got;
        ASSERT_TRUE(readtoken(in, got)) << escaped(text);
        EXPECT_EQ(escaped(got), escaped(tok)) << escaped(text) << " buf " << bufsize;
        ASSERT_TRUE(readtoken(in, got));
        EXPECT_EQ(got, "next");
        EXPECT_FALSE(readtoken(in, got));
      }
    }
  }
}

TEST(RecordOf, PrefixesBeforeWholeTokens) {
  struct Case {
    std::string_view tok;
    Record want;
  } cases[] = {
      {"lg", Record::layergroup}, {"lgA", Record::layergroup}, {"ly", Record::layer},
      {"lyx", Record::layer},     {"lt1", Record::echo},       {"lc", Record::echo},
      {"pn3", Record::echo},      {"cn", Record::textstyle},   {"cn12", Record::textstyle},
      {"ch", Record::text},       {"cv", Record::text},        {"cs", Record::text},
      {"cr", Record::text},       {"co", Record::text},        {"cp", Record::text},
      {"ct", Record::text},       {"ch1", Record::other},      {"cx", Record::other},
      {"c", Record::other},       {"l", Record::other},        {"p", Record::other},
      {"pt", Record::other},      {"lx", Record::other},       {"-12.5", Record::other},
      {"hs", Record::other},      {"#", Record::other},        {"", Record::other},
      {"LG", Record::other},      {"Ch", Record::other},
  };
  for (const Case& c : cases) EXPECT_EQ(recordof(c.tok), c.want) << escaped(c.tok);
}

// A text record is built in the output buffer when it fits and written
// piece by piece when it does not; both give the same bytes.
TEST(WriteText, SameBytesInPlaceAndPieceByPiece) {
  struct Case {
    std::string_view tok, text;
    double v[4];
  } cases[] = {
      {"ch", "ABC", {100, 50, 8, 0}},
      {"ct", "", {-0.0, 1e-20, 3.25e30, -7.5}},
      {"cv", "\x82\xA0\n\x82\xA2\n", {1, 2, 3, 4}},  // line ends in the text become CR LF
      {"cs", std::string_view("a\0b", 3), {1.0 / 3, -2.0 / 3, 1e7, 9999999.5}},
  };
  for (const Case& c : cases) {
    StringSink big, small;
    TextWriter inplace(big), pieces(small, 16);
    writetext(inplace, c.tok, c.v[0], c.v[1], c.v[2], c.v[3], c.text);
    writetext(pieces, c.tok, c.v[0], c.v[1], c.v[2], c.v[3], c.text);
    ASSERT_TRUE(inplace.flush());
    ASSERT_TRUE(pieces.flush());
    EXPECT_EQ(escaped(big.out), escaped(small.out));
  }
  StringSink sink;
  TextWriter out(sink);
  writetext(out, "cv", 1, 2, 3, 4, "\x82\xA0\n");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(escaped(sink.out),
            escaped("cv 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"\x82\xA0\r\n\r\n"));
}

}  // namespace
}  // namespace quornel
