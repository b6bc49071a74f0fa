// What the threaded passes guess with: the values one line of a record
// section sets, for a pass that starts after it without having read it.
#pragma once

#include <cstddef>
#include <string_view>

#include "exchange/records.h"

namespace quornel {

/// `v` with the line of `text` that starts at `line` read by a plain pass
/// of its own (its output dropped): the group's scale or the style that a
/// "lg" or "cn" line sets, the numbers a text leaves.
Values withline(const Settings& settings, std::string_view text, std::size_t line, Values v);

}  // namespace quornel
