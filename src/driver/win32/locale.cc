// Windows hands the program its arguments in the ANSI code page (Shift-JIS,
// code page 932, on a Japanese system), the code page of the drawing: the
// "/s" text goes into the drawing as it arrives.
#include "driver/locale.h"

namespace quornel {

bool utf8locale() { return false; }

std::string sjisfromlocale(std::string text) { return text; }

std::string sjisforterminal(std::string_view sjis, char) { return std::string(sjis); }

}  // namespace quornel
