#include "exchange/format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bytes/numbers.h"
#include "bytes/scan.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// nexttoken() where the white space or the token runs to the end of the
// buffer, or either is long.
[[gnu::noinline]] std::string_view nexttokenslow(TextReader& in, std::string& store) {
  std::string_view s = in.span();
  const std::size_t i = scan::spaces(s.data(), s.size());
  if (i < s.size()) {
    const std::size_t end = i + scan::nonspaces(s.data() + i, s.size() - i);
    if (end < s.size()) {  // the white space after it is buffered too
      in.skip(end);
      return s.substr(i, end - i);
    }
  }
  store.clear();
  in.skip(i);
  skipspace(in);
  while (store.size() < kTokenHead) {
    s = in.span();
    if (s.empty()) break;
    const std::size_t look = std::min(s.size(), kTokenHead - store.size());
    const std::size_t n = scan::nonspaces(s.data(), look);
    store.append(s.data(), n);
    in.skip(n);
    if (n < look) break;  // the token ends here
  }
  return store;
}

// Hands the bytes of the token at the reader's position to `take`, a
// buffered span at a time, and gives their count.
template <class Take>
std::uint64_t eachtokenspan(TextReader& in, Take take) {
  std::uint64_t taken = 0;
  for (;;) {
    std::string_view s = in.span();
    if (s.empty()) return taken;
    const std::size_t n = scan::nonspaces(s.data(), s.size());
    take(s.substr(0, n));
    in.skip(n);
    taken += n;
    if (n < s.size()) return taken;
  }
}

}  // namespace

std::string_view nexttoken(TextReader& in, std::string& store) {
#if defined(__SSE2__)
  // Most tokens, with the blanks before them, lie in the first sixteen
  // bytes: one look at their white space finds both ends.
  std::string_view s = in.span();
  if (s.size() >= 16) {
    const unsigned space = scan::spacemask(s.data());
    if (space != 0xFFFF) {
      const auto start = static_cast<unsigned>(__builtin_ctz(~space));
      if (const unsigned after = space >> start) {
        const auto size = static_cast<unsigned>(__builtin_ctz(after));
        in.skip(start + size);
        return {s.data() + start, size};
      }
    }
  }
#endif
  return nexttokenslow(in, store);
}

std::uint64_t copytokenrest(TextReader& in, TextWriter& out) {
  return eachtokenspan(in, [&](std::string_view s) { out.writeplain(s); });
}

std::uint64_t skiptokenrest(TextReader& in) {
  return eachtokenspan(in, [](std::string_view) {});
}

bool readtoken(TextReader& in, std::string& tok) {
  std::string_view t = nexttoken(in, tok);
  if (t.data() != tok.data()) tok.assign(t.data(), t.size());
  return !tok.empty();
}

namespace {

// readoldtext() of a line that jlinetail() does not take: out of line, so
// that the short line, nearly every text's, saves no registers and sets
// no guard for this one's walk.
[[gnu::noinline]] Textsize readlongoldtext(TextReader& in) {
  std::string_view span = in.span();
  if (std::size_t nl = scan::find(span.data(), span.size(), '\n'); nl < span.size()) {
    const Textsize old = measureold(span.substr(0, nl + 1));
    in.skip(nl + 1);
    return old;
  }
  JTailWalk walk;
  if (!in.eachlinespan([&](std::string_view s) { walk.feed(s); })) walk.feed("\n");
  return measureold(walk);
}

}  // namespace

Textsize readoldtext(TextReader& in) {
  std::size_t length;
  if (const Textsize old = measureoldline(in.span(), length); length != 0) {  // a short line
    in.skip(length);
    return old;
  }
  return readlongoldtext(in);
}

Table tableof(std::string_view tok) {
  if (tok == "hs") return Table::hs;
  if (tok == "hcw") return Table::hcw;
  if (tok == "hch") return Table::hch;
  if (tok == "hcd") return Table::hcd;
  return Table::none;
}

namespace {

// The number part of an "lg" or "cn" token: its 3rd to 12th byte.
std::optional<int> indexof(std::string_view tok, int base, int lo, int hi) {
  long long v = parseinteger(mid(tok, 3, 10), base);
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

std::optional<int> layergroupof(std::string_view tok) { return indexof(tok, 16, 0, 15); }
std::optional<int> textstyleof(std::string_view tok) { return indexof(tok, 10, 1, 10); }

void writehd(TextWriter& out) { out.write("hd\n"); }
void writeseparator(TextWriter& out) { out.write("#\n"); }

void writealone(TextWriter& out, std::string_view tok) {
  out.write(tok);  // also the saved tokens, which may be empty
  out.put('\n');
}

void writealone(TextWriter& out, std::string_view tok, TextReader& in) {
  out.writeplain(tok);  // before the reader moves: `tok` may lie in its buffer
  if (tokengoeson(in, tok)) copytokenrest(in, out);
  out.put('\n');
}

void writesaved(TextWriter& out, std::string_view saved, TokenPlace at, TextReader& in) {
  if (saved.size() == at.size) return writealone(out, saved);
  // The input has ended, so nothing reads ahead any more; unless the
  // output failed first, and then it is of no use.
  if (out.failed() || !in.rewind()) return;  // a failed rewind shows in the input
  while (in.offset() < at.offset + at.size && !out.failed()) {
    std::string_view s = in.span();
    if (s.empty()) break;  // the input ended early: it has changed, or a read failed
    const std::uint64_t from = in.offset();
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(s.size(), at.offset + at.size - from));
    if (from + n > at.offset) {
      const std::size_t skip = from < at.offset ? static_cast<std::size_t>(at.offset - from) : 0;
      out.writeplain(s.substr(skip, n - skip));
    }
    in.skip(n);
  }
  out.put('\n');
}

TextLine::TextLine(std::string_view text) : text_(text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
  size_ = bytes.size();
  bytes.append(16, '\0');
  bytes_ = std::make_shared<const std::string>(std::move(bytes));
  data_ = bytes_->data();
}

namespace {

// Takes the next field of a written text line, up to a blank.
std::string_view field(std::string_view& line) {
  const std::size_t sp = std::min(line.find(' '), line.size());
  std::string_view f = line.substr(0, sp);
  line.remove_prefix(std::min(sp + 1, line.size()));
  return f;
}

}  // namespace

WrittenText writtentext(std::string_view line) {
  WrittenText t;
  t.tok = field(line);
  t.x = field(line);
  t.y = field(line);
  field(line), field(line);  // the vector along the baseline
  if (!line.empty() && line.front() == '"') line.remove_prefix(1);
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
  t.text = line;
  return t;
}

void writetext(TextWriter& out, std::string_view tok, const double (&numbers)[4],
               std::string_view text) {
  writetext(out, tok, numbers, TextLine(text));
}

void passthrough(TextWriter& out, std::string_view tok, TextReader& in) {
  // A token that lies whole in the buffer stands just before the span.
  if (const std::string_view s = in.span();
      tok.size() <= 16 && tok.data() + tok.size() == s.data() && s.size() >= 16) {
    std::size_t wrote = 0;
    if (char* w = out.room(kPassRoom)) {
      if (const std::size_t n = passline(w, tok, s, wrote)) {
        out.advance(wrote);
        return in.skip(n);
      }
    }
  }
  // When the whole line is buffered it goes out in one piece.
  std::string_view s = in.span();
  if (std::size_t nl = scan::find(s.data(), s.size(), '\n');
      nl < s.size() && !tokengoeson(in, tok)) {
    if (char* w = out.room(tok.size() + 1 + nl + 4)) {
      std::memcpy(w, tok.data(), tok.size());
      w[tok.size()] = ' ';
      std::memcpy(w + tok.size() + 1, s.data(), nl);
      std::memcpy(w + tok.size() + 1 + nl, "\r\n\r\n", 4);
      out.advance(tok.size() + 1 + nl + 4);
      in.skip(nl + 1);
      return;
    }
  }
  out.writeplain(tok);  // a token holds no line end
  if (tokengoeson(in, tok)) copytokenrest(in, out);
  out.put(' ');
  in.copyline(out);
  out.put('\n');
}

}  // namespace quornel
