// A second reading of the exchange format, written apart from src/ and as
// plainly as possible, so that the fuzzer and the hostile-input tests can
// hold the real rewrite against it.
//
// It works on the whole input at once: first the text-mode view (every CR
// dropped, the input cut at the first Ctrl-Z), then the header lines up to
// the line "#", then the record section token by token. From that it knows
// every byte the output must hold except the anchor of a text record in
// modes 1 and 2, which comes from the length arithmetic; there it checks
// only that four "%e" numbers stand in the line, and that the vector (the
// third and fourth number) is the one read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quornel::model {

/// Compares `output` with what the rewrite of the exchange file `input`
/// with replacement text `ss` and alignment mode `hii` must give. Returns
/// "" when they agree, else a description of the first difference with its
/// offset in the output.
std::string compare(std::string_view input, std::string_view ss, std::int16_t hii,
                    std::string_view output);

/// The length of the longest line of `input` as the text-mode layer sees it
/// (CRs dropped, cut at Ctrl-Z), its line end included.
std::size_t longestline(std::string_view input);

}  // namespace quornel::model
