// What a run would change, for a dry run: a second consumer of the plain
// record pass. The rewrite of rewrite.h runs as a run makes it, header and
// last lines included, on the calling thread, with a hook told of every
// record. Its output is counted and dropped, all but the line of each text
// record, from which the report takes the new anchor and text: what the
// report says is what a run writes, by the same code. Memory is that of
// one plain pass and a small tail of its output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "exchange/records.h"

namespace quornel {

/// The bytes of an old text that a report is given at most: more than the
/// 40 characters that it shows.
constexpr std::size_t kOldHead = 128;

/// One text record as a run rewrites it. The views hold until the next
/// record.
struct TextChange {
  std::uint64_t line = 0;        // the line of its token in the file, from 1
  std::string_view tok;          // "ch", "cv", ...
  std::string oldx, oldy;        // the anchor it had, in the form a run writes numbers
  std::string_view newx, newy;   // the anchor a run writes
  std::string_view oldtext;      // its old text, or the first kOldHead bytes of it
  bool oldcut = false;           // the old text goes on after those
  std::string_view newtext;      // the text a run writes
};

/// Told of each text record, in order.
class ChangeSink {
 public:
  virtual void text(const TextChange& change) = 0;

 protected:
  ~ChangeSink() = default;
};

/// What the whole pass met and would write.
struct PassCounts {
  std::uint64_t texts = 0;    // text records
  std::uint64_t others = 0;   // every other record (token) of the record section
  std::uint64_t written = 0;  // bytes a run would write
};

/// The rewrite of `in` with `settings`, writing nothing, `to` told of
/// every text record. A read error shows in in.failed().
PassCounts reportrecords(TextReader& in, const Settings& settings, ChangeSink& to);

}  // namespace quornel
