// RecordPass::shortrecords(), the short cut of until() for the most
// records of a drawing: the token found by one SSE2 look at sixteen bytes
// of white space, a passed-through line copied by passline(). Built where
// the build has SSE2 (every x86-64 processor); without it until() takes
// every record the usual way.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytes/scan.h"
#include "exchange/format.h"
#include "exchange/records.h"

#if defined(__SSE2__)

#include <immintrin.h>

namespace quornel {

namespace {

// The bytes from a record's place that passlines() may read for its line:
// the sixteen looked at, then blocks of the rest up to kShortLine after a
// token that ends within those sixteen.
constexpr std::size_t kRunReach = 16 + kShortLine;

// The reader's buffer as shortrecords() looks at it: where it was taken
// (the reader's position), the next record's place, the last place to look
// at (16 bytes to look at and 16 after the token) and where a token starts
// too late (beyond every start when `offset` is). False when fewer than 32
// bytes are there.
struct Look {
  const char *taken, *p, *last, *late;
  [[gnu::always_inline]] bool at(TextReader& in, std::uint64_t offset) {
    const std::string_view s = in.span();
    if (s.size() < 32) return false;
    taken = p = s.data();
    last = p + s.size() - 32;
    const std::uint64_t before = offset - std::min(offset, in.offset());
    late = before < s.size() ? p + before : p + s.size();
    return true;
  }
  // The first place from p on from which passlines() takes no line:
  // kRunReach before the buffer's end, and with kBounded fifteen before
  // `late`, so that no token it takes can start late; p itself where
  // either lies before it.
  template <bool kBounded>
  [[gnu::always_inline]] const char* runstop() const {
    const auto reach = static_cast<std::size_t>(last + 32 - p);
    std::size_t run = reach >= kRunReach ? reach - kRunReach + 1 : 0;
    if (kBounded) {
      const std::size_t lateness = late > p ? static_cast<std::size_t>(late - p) : 0;
      run = std::min(run, lateness >= 15 ? lateness - 15 : 0);
    }
    return p + run;
  }
};

// A run of passed-through lines, the most records of a drawing, with none
// of the checks that shortrecords() makes line by line: from `p`, while
// it lies before `stop` and the output has room for a line (`w` at most
// `wstop`), each line whose token starts and ends in its first sixteen
// bytes, starts below kLeastKindByte (a number: no other kind) and whose
// rest ends within kShortLine goes out as passline() writes it. Gives where
// it stopped: the start of the first line it did not take, which
// shortrecords() then looks at the usual way. Bytes stored past `w` for a
// line not taken are left outside what the output takes.
//
// The line ends come from a mask of 64 bytes at a time, taken ahead of the
// lines, so that where a line starts does not wait for the look at the
// line before (a chain of loads and masks longer than the copy): only the
// output's place goes from line to line. The masks look no further than
// `end`, the buffer's end.
[[gnu::always_inline]] inline const char* passlines(const char* p, const char* stop,
                                                   const char* end, char*& w, const char* wstop) {
  const __m128i nl = _mm_set1_epi8('\n');
  auto ends16 = [&](const char* q) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), nl))));
  };
  auto ends64 = [&](const char* q) {
    return ends16(q) | ends16(q + 16) << 16 | ends16(q + 32) << 32 | ends16(q + 48) << 48;
  };
  if (end - p < 64) return p;
  const char* base = p;     // the 64 bytes that `ends` maps
  std::uint64_t ends = ends64(base);  // the line ends in them not yet passed
  char* out = w;
  while (p < stop && out <= wstop) {
    const unsigned space = scan::spacemask(p);
    const auto start = static_cast<unsigned>(__builtin_ctz(~space));
    const unsigned after = space >> start;
    const char* const tok = p + start;
    if (after == 0 || !(tok[0] < kLeastKindByte)) break;
    const auto len = static_cast<unsigned>(__builtin_ctz(after));
    const char* const rest = tok + len;
    // The first line end after the token: those before it end empty lines.
    const char* e;
    for (;;) {
      while (ends == 0) {
        base += 64;
        if (end - base < 64) goto done;
        ends = ends64(base);
      }
      e = base + std::countr_zero(ends);
      if (e >= rest) break;
      ends &= ends - 1;
    }
    const auto n = static_cast<std::size_t>(e - rest);
    if (n >= kShortLine) break;  // a longer line
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(tok)));
    out[len] = ' ';
    char* const line = out + len + 1;
    auto copy = [&](std::size_t i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest + i)));
    };
    copy(0);  // the two blocks that most lines fit in, without a count
    copy(16);
    for (std::size_t i = 32; i <= n; i += 16) copy(i);
    std::memcpy(line + n, "\r\n\r\n", 4);
    out = line + n + 4;
    p = e + 1;
    ends &= ends - 1;
  }
done:
  w = out;
  return p;
}

// Output room: [out, w) is written and not yet handed over, room ends it.
// It is asked for record by record as passthrough() asks, so the output is
// flushed where it would be. Only a flush fails, so the look at failed()
// that until() takes before each record is taken where the room is asked
// for: a flush that fails there lets this record go out, and then the
// room is made too small for the next.
struct Room {
  char *out = nullptr, *w = nullptr, *room = nullptr;
  // Hands what is written over to `o`.
  [[gnu::always_inline]] void handover(TextWriter& o) {
    o.advance(static_cast<std::size_t>(w - out));
    out = w;
  }
  // Room for one passed line; false, with nothing asked, where a flush
  // for a line before failed.
  [[gnu::always_inline]] bool more(TextWriter& o) {
    handover(o);
    if (o.failed()) return false;
    out = w = o.room(kPassRoom);
    if (w) room = o.failed() ? w + kPassRoom : w + o.spare();
    return true;
  }
};

}  // namespace

// Most records of a drawing are lines passed through, such as
// " 197.3 -4839.821 3011.66 -3783.98", and most of the others start with
// a short token such as "ch". One look at the white space of the next
// sixteen bytes finds the token, which nextrecord() and nexttoken() would
// find, and its kind. A line passed through whose end lies in the buffer
// not far off goes out in one pass, straight into the output buffer, and
// the reader is moved once for a run of them; any other record starting
// with such a token is taken as record() takes it. The loop stops, with
// the reader on the white space before it, at a token that does not start
// and end in those sixteen bytes, at one that starts at or after `offset`,
// and once the output has failed, and leaves the rest to until().
template <bool kBounded>
void RecordPass::shortrecords(std::uint64_t offset) {
  Look l;
  if (!l.at(in_, offset)) return;
  Room r;
  RecordHook* recordhook = hook;
  for (;;) {
    if (l.p > l.last) break;
    const unsigned space = scan::spacemask(l.p);
    const auto start = static_cast<unsigned>(__builtin_ctz(~space));  // 16 when all white
    const unsigned after = space >> start;
    if (after == 0 || (kBounded && l.p + start >= l.late)) break;
    const std::string_view tok(l.p + start, static_cast<unsigned>(__builtin_ctz(after)));
    const char* rest = tok.data() + tok.size();
    std::size_t n = 0;
    bool asked = false;  // whether a failed flush is this record's
    // Numbers, the most of them, start below kLeastKindByte: no other kind does.
    const Record kind = tok[0] < kLeastKindByte ? Record::other : recordof(tok);
    if (kind == Record::other) {
      if (held_ != 0) flushtexts();  // the text records before this line go first
      if (static_cast<std::size_t>(r.room - r.w) < kPassRoom) {
        if (!r.more(out_)) break;
        asked = true;
      }
      std::size_t wrote = 0;
      if (r.w) n = passline(r.w, tok, {rest, static_cast<std::size_t>(l.last + 32 - rest)}, wrote);
      r.w += wrote;
    }
    if (n != 0) {
      l.p = rest + n;
      if (!recordhook) {
        // No hook to tell of each line, and the text records held back
        // have gone before this one: the lines after it go as a run,
        // while they are of its kind.
        if (static_cast<std::size_t>(r.room - r.w) >= kPassRoom) {
          l.p = passlines(l.p, l.runstop<kBounded>(), l.last + 32, r.w, r.room - kPassRoom);
        }
        continue;
      }
      in_.skip(static_cast<std::size_t>(l.p - l.taken));
      r.handover(out_);
      done_.text = false;
      recordhook->done(done_);  // told with the reader and the output after the record
    } else {  // the usual way, and then a fresh look
      if (out_.failed() && !asked) break;  // at a flush for a line before
      in_.skip(static_cast<std::size_t>(rest - l.taken));
      r.handover(out_);
      recordfrom(kind, tok);
    }
    r = Room();
    recordhook = hook;
    if (out_.failed() || !l.at(in_, offset)) return;
  }
  in_.skip(static_cast<std::size_t>(l.p - l.taken));
  r.handover(out_);
}

template void RecordPass::shortrecords<false>(std::uint64_t offset);
template void RecordPass::shortrecords<true>(std::uint64_t offset);

}  // namespace quornel

#endif
