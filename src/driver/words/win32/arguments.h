// The Windows command line, read in UTF-16 (wmain), as the Shift-JIS
// arguments that the rest of quornel takes.
#pragma once

#include <string>
#include <vector>

namespace quornel {

/// The arguments, given in UTF-16, in Shift-JIS (code page 932, whatever
/// the system's own), each character without a Shift-JIS form as "?".
/// sjisfromlocale() then warns about those of the "/s" text. The strings
/// live as long as the program.
const std::vector<std::string>& sjisarguments(int argc, const wchar_t* const* argv);

}  // namespace quornel
