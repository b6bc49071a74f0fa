// The record rewrite pass: the second pass over the exchange file.
//
// It writes "hd", the header unchanged, "#", then the record section token
// by token: attribute tokens alone on a line, every text record with the
// replacement text and its anchor shifted by the alignment mode, every
// other record passed through with the rest of its line, and last the
// first "lg" and "ly" tokens of the header. It never stops on content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/rwstate.h"
#include "exchange/textio.h"

namespace quornel {

/// Sets k2 and l2 of `st` from the replacement text `ss`.
void measurereplacementinto(rwstate& st, std::string_view ss);

/// How the record pass shares out its work: the input in blocks of `batch`
/// bytes, each cut at line ends into up to `stretches` stretches that
/// `threads` threads rewrite at once. No stretches: one record after
/// another on the calling thread. The output is the same either way.
struct Split {
  int threads = 1;
  int stretches = 0;
  std::size_t batch = 1 << 20;
};
/// The split that suits this machine.
Split machinesplit();

/// Rewrites `in` to `out` with the replacement `ss` and mode `hii`, starting
/// from the state the header scan left. Stops early once `out` has failed;
/// a read error shows in in.failed(). The caller flushes `out`.
void rewriterecords(TextReader& in, TextWriter& out, std::string_view ss, std::int16_t hii,
                    rwstate& st, const Split& split = {});

/// Both passes and the measuring in memory: the bytes "temp.txt" would get
/// for an exchange file holding `input`.
std::string rewritebytes(std::string_view input, std::string_view ss, std::int16_t hii,
                         const Split& split = {});

}  // namespace quornel
