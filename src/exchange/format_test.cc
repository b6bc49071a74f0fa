#include "exchange/format.h"

#include <gtest/gtest.h>

#include "exchange/header.h"
#include "exchange/records.h"
#include "exchange/rewrite.h"

#include <string>

#include "support/bytes.h"

namespace quornel {
namespace {

using testing::escaped;

// readtoken looks for white space sixteen bytes at a time among the bytes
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
      // longer than the sixteen bytes copied at a time, line ends at the seams
      {"ch", "0123456789ABCD\n\nFGHIJKLMNOPQRSTU\x82\xA0\x82\xA2\x82\xA4\n", {5, 6, 7, 8}},
      {"ch", "0123456789ABCDEF", {-1, -2, -3, -4}},
  };
  for (const Case& c : cases) {
    StringSink big, small;
    TextWriter inplace(big), pieces(small, 16);
    writetext(inplace, c.tok, c.v, c.text);
    writetext(pieces, c.tok, c.v, c.text);
    ASSERT_TRUE(inplace.flush());
    ASSERT_TRUE(pieces.flush());
    EXPECT_EQ(escaped(big.out), escaped(small.out));
  }
  StringSink sink;
  TextWriter out(sink);
  writetext(out, "cv", {1, 2, 3, 4}, "\x82\xA0\n");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(escaped(sink.out),
            escaped("cv 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 \"\x82\xA0\r\n\r\n"));
}

// A text record's line end, made once a run: the text with CR LF for
// each line end, then CR LF, sixteen readable bytes after it; the
// replacement's copies, and the passes', share its bytes instead of
// making them again.
TEST(TextLine, IsMadeOnceAndShared) {
  struct Case {
    std::string_view text, bytes;
  } cases[] = {
      {"", "\r\n"},
      {"ABC", "ABC\r\n"},
      {"\n", "\r\n\r\n"},
      {"\x82\xA0\n\x82\xA2", "\x82\xA0\r\n\x82\xA2\r\n"},
      {std::string_view("a\0b", 3), std::string_view("a\0b\r\n", 5)},
  };
  for (const Case& c : cases) {
    const Replacement made(c.text, measurereplacement(c.text));
    EXPECT_EQ(escaped(made.line.bytes()), escaped(c.bytes));
    EXPECT_EQ(made.line.text(), c.text);
    EXPECT_EQ(std::string_view(made.line.padded() + c.bytes.size(), 16), std::string(16, '\0'));
    const Replacement copy = made;
    const TextLine again = copy.line;
    EXPECT_EQ(again.padded(), made.line.padded()) << escaped(c.text);
  }
  EXPECT_EQ(escaped(TextLine().bytes()), escaped("\r\n"));
  EXPECT_EQ(escaped(Replacement().line.bytes()), escaped("\r\n"));
}

}  // namespace
}  // namespace quornel

namespace quornel {
namespace {

// Both passes with readers of `buffer` bytes.
std::string bothpasses(std::string_view input, std::size_t buffer) {
  rwstate st;
  MemorySource first(input);
  TextReader scan(first, buffer);
  scanheader(scan, st);
  MemorySource second(input);
  TextReader in(second, buffer);
  StringSink sink;
  TextWriter out(sink, 64);
  rewriterecords(in, out, {st, {"NEW", measurereplacement("NEW")}, 2});
  out.flush();
  EXPECT_FALSE(in.failed());
  return sink.out;
}

// Tokens longer than the reader's buffer, and than the head that decides
// their kind, of every kind: each is written whole where it stands, and
// the header's first "lg" and "ly" tokens again at the end, read anew from
// the input. The same drawing with short tokens of the same kinds and
// numbers gives the same output but for the tokens themselves.
TEST(LongTokens, PassWholeAndSelectAsTheirHeads) {
  const std::string lg(4000, 'g'), ly(300, 'y'), cn(5000, 'n'), pt(70000, 'p'), hd(600, 'h');
  struct Token {
    std::string shortone, longone;
  } tokens[] = {
      {"lg00000001", "lg00000001" + lg},   // group 1 in the header, saved
      {"ly1", "ly1" + ly},                 // saved
      {"hx", "hx" + hd},                   // a header token of no meaning
      {"cn0000000002", "cn0000000002" + cn},  // style 2 in the records
      {"lg0000000000", "lg0000000000" + lg},  // group 0 in the records
      {"lt7", "lt7" + ly},
      {"pt", "pt" + pt},                   // passed through with its line
  };
  const std::string shape =
      "hs 1 3\r\nhcw 1 4\r\nhcd 1 2\r\n@0 @1 @2\r\n#\r\nch 0 0 10 0 \"AB\r\n@3\r\n"
      "ch 0 0 10 0 \"AB\r\n@4 @5\r\nch 0 0 10 0 \"AB\r\n@6  rest of the line\r\n";
  auto fill = [&](bool longones) {
    std::string s;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] != '@') {
        s += shape[i];
        continue;
      }
      const Token& t = tokens[shape[++i] - '0'];
      s += longones ? t.longone : t.shortone;
    }
    return s;
  };
  std::string want = bothpasses(fill(false), 1 << 16);
  for (const Token& t : tokens) {
    for (std::size_t at = 0; (at = want.find(t.shortone, at)) != std::string::npos;) {
      want.replace(at, t.shortone.size(), t.longone);
      at += t.longone.size();
    }
  }
  ASSERT_NE(want.find("ch 0.000000e+00"), std::string::npos);  // the texts were rewritten
  for (std::size_t buffer : {std::size_t{16}, std::size_t{300}, std::size_t{1} << 16}) {
    const std::string got = bothpasses(fill(true), buffer);
    EXPECT_EQ(got.size(), want.size()) << "buffer " << buffer;
    EXPECT_TRUE(got == want) << "buffer " << buffer;
  }
}

}  // namespace
}  // namespace quornel
