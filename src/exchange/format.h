// The exchange file format: white space, tokens, token kinds, the number
// parts of "lg" and "cn" tokens, and the layout of every line written.
//
// The input is a header of lines up to the line "#", then a record section
// read as a stream of white-space-separated tokens. A token is any run of
// bytes other than 0x09-0x0D and 0x20, of any length; bytes from 0x80 up
// always belong to tokens, so a full-width blank separates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/numbers.h"
#include "bytes/scan.h"
#include "bytes/textio.h"
#include "exchange/measure.h"
#include "exchange/passline_sse2.h"  // passline(), kShortLine, kPassRoom
#include "exchange/rwstate.h"

namespace quornel {

/// A token may be of any length, but memory may not grow with it: where a
/// token does not lie whole in the reader's buffer, the readers below give
/// its first kTokenHead bytes and leave the reader on the rest of it, which
/// the caller then copies or skips. Every test of a token's kind looks at
/// its first twelve bytes and whether it is longer, so the head decides.
constexpr std::size_t kTokenHead = 256;

/// Skips white space, then reads the token after it (or its head) into
/// `tok`. Returns false, with `tok` empty, at the end of the input.
bool readtoken(TextReader& in, std::string& tok);
/// readtoken() without the copy where it can: gives the token as a view
/// into the reader's buffer when it lies there whole (valid until the
/// reader is next used), else a view of `store`, which then holds it or its
/// head. An empty view means the end of the input.
std::string_view nexttoken(TextReader& in, std::string& store);
/// True when `tok`, just given by nexttoken() or readtoken(), is only the
/// head of a token that goes on at the reader's position.
inline bool tokengoeson(TextReader& in, std::string_view tok) {
  // A view into the buffer has white space after it there: no refill.
  return tok.size() >= kTokenHead && in.peek() != kEnd && !isspacebyte(in.peek());
}
/// Copies the rest of a token that goes on to `out`; skiptokenrest()
/// drops it. Either gives the count of bytes taken.
std::uint64_t copytokenrest(TextReader& in, TextWriter& out);
std::uint64_t skiptokenrest(TextReader& in);

/// The header tables, named by whole tokens.
enum class Table { none, hs, hcw, hch, hcd };
Table tableof(std::string_view tok);
/// Entries of a table: 16 layer-group scales, or 10 text-style values.
constexpr int entriesof(Table t) { return t == Table::hs ? 16 : 10; }

/// What a token of the record section is. The two-byte prefix tests come
/// before the whole-token test, so "cn" alone selects a style and "ch1" is
/// no text record.
enum class Record {
  layergroup,  // "lg" + hexadecimal group number
  layer,       // "ly" + rest: echoed, and the first is remembered
  echo,        // "lt", "lc", "pn" + rest: echoed
  textstyle,   // "cn" + decimal style number
  text,        // exactly "ch", "cv", "cs", "cr", "co", "cp" or "ct"
  other,       // passed through with the rest of its line
};

inline Record recordof(std::string_view tok) {
  // The prefix tests look at the first two bytes, mid(tok, 1, 2); only a
  // token of two bytes or more can match them. Most records of a drawing
  // start with a number and fall through at the first byte.
  if (tok.size() < 2) return Record::other;
  const char a = tok[0], b = tok[1];
  if (a == 'l') {
    if (b == 'g') return Record::layergroup;
    if (b == 'y') return Record::layer;
    if (b == 't' || b == 'c') return Record::echo;
  } else if (a == 'p') {
    if (b == 'n') return Record::echo;
  } else if (a == 'c') {
    if (b == 'n') return Record::textstyle;
    if (tok.size() == 2) {
      switch (b) {
        case 'h': case 'v': case 's': case 'r': case 'o': case 'p': case 't':
          return Record::text;
      }
    }
  }
  return Record::other;
}

// What recordof() gives, as the short cuts that skip it rely on; the table
// of record kinds in parallel/recordkinds_test.cc holds each of them to it.

/// Every token of a kind but `other` starts with a byte from this one on:
/// a number ('0' to '9', '+', '-', '.'), the most of a drawing's tokens,
/// never does, so a first byte below it settles the kind without
/// recordof().
constexpr char kLeastKindByte = 'c';

/// The bytes of a token that recordof() looks at: every kind but `text` is
/// settled by the first kKindBytes of a token, whatever follows them, and a
/// text record's token is exactly that long.
constexpr std::size_t kKindBytes = 2;

/// The kind of the record whose token stands at the very start of `line`,
/// from its first kKindBytes + 1 bytes: a text record only where white
/// space follows its token. For looks over a block of lines that take no
/// token apart (where the scale or style changes, how many lines are
/// texts).
inline Record lineof(std::string_view line) {
  if (line.size() < kKindBytes) return Record::other;
  const Record kind = recordof(line.substr(0, kKindBytes));
  if (kind == Record::text && !(line.size() > kKindBytes && isspacebyte(line[kKindBytes]))) {
    return Record::other;
  }
  return kind;
}


/// Reads the rest R of a text record's line, the old text, up to and with
/// its line end, and gives its measure (measureold()). R may be of any
/// length; an input that ends first is measured as if the line end were
/// there.
Textsize readoldtext(TextReader& in);

/// The layer group that an "lg" token selects (bytes 3 to 12 read as
/// hexadecimal), or nothing when it lies outside 0 to 15.
std::optional<int> layergroupof(std::string_view tok);
/// The text style that a "cn" token selects (bytes 3 to 12 read as
/// decimal), or nothing when it lies outside 1 to 10; a bare "cn" is 0.
std::optional<int> textstyleof(std::string_view tok);

/// The first line written, and the separator line after the header.
void writehd(TextWriter& out);
void writeseparator(TextWriter& out);
/// A token alone on a line (attribute tokens, the two trailing lines).
void writealone(TextWriter& out, std::string_view tok);
/// writealone() for a token just read from `in`, whose rest, when it goes
/// on, is copied from there.
void writealone(TextWriter& out, std::string_view tok, TextReader& in);
/// A saved token alone on a line: `saved` when it holds the whole token,
/// else the token read again from `in`, rewound, at `at`. The input then
/// stands somewhere in the middle: this is for the last lines.
void writesaved(TextWriter& out, std::string_view saved, TokenPlace at, TextReader& in);
/// How a rewritten text record's line ends: the new text with each "\n"
/// as "\r\n", then "\r\n". Made once a run, with the replacement, and
/// kept with sixteen bytes after it, so that it goes out sixteen bytes at a
/// time. A copy shares the bytes: every pass, and every stretch of the
/// parallel layer, takes the one line without making it again.
class TextLine {
 public:
  /// The empty text's line.
  TextLine() : TextLine(std::string_view{}) {}
  /// `text` must outlive the line.
  explicit TextLine(std::string_view text);
  /// The text as given.
  std::string_view text() const { return text_; }
  /// The bytes as they are written.
  std::string_view bytes() const { return {data_, size_}; }
  /// bytes(), with at least sixteen readable bytes after them.
  const char* padded() const { return data_; }

 private:
  std::string_view text_;
  std::shared_ptr<const std::string> bytes_;  // never changed once made
  const char* data_;
  std::size_t size_;
};

/// A rewritten text record: "%s %e %e %e %e \"%s\n", the four numbers
/// being the new anchor x and y and the vector along the baseline, in
/// drawing units.
void writetext(TextWriter& out, std::string_view tok, const double (&numbers)[4],
               std::string_view text);
/// The room in the output buffer that writetext() asks for a line of a
/// token of `toksize` bytes ending in `line`: no more than this, so that a
/// writer with this much spare writes the line without a flush.
inline std::size_t textlineroom(std::size_t toksize, const TextLine& line) {
  return toksize + 4 * (1 + kNumberChars) + 2 + line.bytes().size() + 16;
}
/// writetext() with the text's line made beforehand. Inline, with the
/// printer's choice (formatnumbers()): every text record of a pass comes
/// this way, so a call saved counts (bench/README.md).
inline void writetext(TextWriter& out, std::string_view tok, const double (&numbers)[4],
                      const TextLine& line);
/// A text record's line as writetext() wrote it (its line end left out or
/// not), in parts: the token, the anchor and the text. A line of another
/// layout gives what its fields happen to hold.
struct WrittenText {
  std::string_view tok, x, y, text;
};
WrittenText writtentext(std::string_view line);
/// A passed-through record, its token `tok` just read from `in`: "%s " and
/// the rest of its line as read (the white space after the token and the
/// line end included), then one more line end, as the host expects.
void passthrough(TextWriter& out, std::string_view tok, TextReader& in);

inline void writetext(TextWriter& out, std::string_view tok, const double (&numbers)[4],
                      const TextLine& line) {
  // Most records are built in place in the output buffer, the line's end
  // copied sixteen bytes at a time (up to fifteen bytes past it are written
  // over later or left outside what the output takes).
  const std::string_view end = line.bytes();
  char* start = out.room(textlineroom(tok.size(), line));
  if (!start) {  // more than the buffer holds: piece by piece
    char num[kNumberChars];
    out.writeplain(tok);
    for (double v : numbers) {
      out.put(' ');
      out.writeplain({num, formatenumber(v, num)});
    }
    out.write(" \"");
    out.write(line.text());
    out.put('\n');
    return;
  }
  char* w = start;
  if (tok.size() == 2) {  // every text token
    std::memcpy(w, tok.data(), 2);
  } else {
    std::memcpy(w, tok.data(), tok.size());
  }
  w += tok.size();
  w += formatnumbers(numbers, w);
  std::memcpy(w, " \"", 2);
  w += 2;
  for (std::size_t i = 0; i < end.size(); i += 16) std::memcpy(w + i, line.padded() + i, 16);
  w += end.size();
  out.advance(static_cast<std::size_t>(w - start));
}

}  // namespace quornel
