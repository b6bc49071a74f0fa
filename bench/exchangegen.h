// Synthetic exchange files for the benchmarks.
//
// A generated file looks like what the host writes for a large drawing: a
// header with every table (hs, hcw, hch, hcd) and the first layer-group and
// layer tokens, the line "#", then a record section in CR LF. The record
// section of the realistic mix is mostly line records (four numbers, no
// token: the first number is read as the token and the line passes
// through), about one text record in ten with mixed ASCII and Shift-JIS
// text, a few circles and points, and layer-group, layer and text-style
// switches every few hundred records. The text-heavy mix makes every record
// a text record. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quornel::bench {

enum class Mix { realistic, textheavy };

/// Generates records until at least `bytes` bytes have been produced (the
/// last record is whole, so the file may be a little longer) and hands them
/// to `put` in blocks of about a megabyte.
void generate(Mix mix, std::uint64_t bytes, std::uint64_t seed,
              const std::function<void(std::string_view)>& put);

/// The same, collected into one string.
std::string generatestring(Mix mix, std::uint64_t bytes, std::uint64_t seed = 1);

}  // namespace quornel::bench
