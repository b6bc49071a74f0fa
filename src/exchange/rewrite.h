// The record rewrite pass: the second pass over the exchange file.
//
// It writes "hd", the header unchanged, "#", then the record section token
// by token: attribute tokens alone on a line, every text record with the
// replacement text and its anchor shifted by the alignment mode, every
// other record passed through with the rest of its line, and last the
// first "lg" and "ly" tokens of the header. It never stops on content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/rwstate.h"
#include "exchange/textio.h"

namespace quornel {

/// Sets k2 and l2 of `st` from the replacement text `ss`.
void measurereplacementinto(rwstate& st, std::string_view ss);

/// Rewrites `in` to `out` with the replacement `ss` and mode `hii`, starting
/// from the state the header scan left. Stops early once `out` has failed;
/// a read error shows in in.failed(). The caller flushes `out`.
void rewriterecords(TextReader& in, TextWriter& out, std::string_view ss, std::int16_t hii,
                    rwstate& st);

/// Both passes and the measuring in memory: the bytes "temp.txt" would get
/// for an exchange file holding `input`.
std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii);

}  // namespace quornel
