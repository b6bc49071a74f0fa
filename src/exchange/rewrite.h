// The record rewrite pass: the second pass over the exchange file.
//
// It writes "hd", the header unchanged, "#", then the record section (the
// plain pass of records.h here; parallel/rewrite.h hands it to the
// parallel layer, which writes the same bytes), and last the first "lg"
// and "ly" tokens of the header. It reads the header scan's state and the
// replacement and changes neither. It never stops on content.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "exchange/format.h"
#include "exchange/records.h"

namespace quornel {

/// The frame of every rewrite: "hd", the header, "#", the record section
/// as `records(pass)` rewrites it with the pass set up for it, then the
/// header's first "lg" and "ly" tokens.
template <class Records>
void rewritewith(TextReader& in, TextWriter& out, const Settings& settings, Records records) {
  writehd(out);
  copyheader(in, out);
  writeseparator(out);
  const rwstate& st = settings.tables;
  RecordPass p(in, out, settings);
  records(p);
  writesaved(out, st.lgs, st.lgsat, in);
  writesaved(out, st.lys, st.lysat, in);
}

/// Rewrites `in` to `out` as `settings` say, on the calling thread alone.
/// Stops early once `out` has failed; a read error shows in in.failed().
/// The caller flushes `out`.
void rewriterecords(TextReader& in, TextWriter& out, const Settings& settings);

/// A whole rewrite of `in` to `out`, as rewriterecords() or a caller's own.
using Rewrite = std::function<void(TextReader& in, TextWriter& out, const Settings& settings)>;

/// Both passes and the measuring in memory: the bytes "temp.txt" would get
/// for an exchange file holding `input`, the second pass made by `rewrite`
/// (by default the plain one).
std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Rewrite& rewrite = rewriterecords);

}  // namespace quornel
