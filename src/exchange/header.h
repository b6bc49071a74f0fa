// The header scan: the first of two passes over the exchange file.
//
// It reads tokens from the start of the file up to and including the
// token "#" (or to the end when there is none) and fills the tables, the
// current layer group and text style, and the first "lg" and "ly" tokens.
// Bad content is never an error: numbers that do not parse are skipped.
#pragma once

#include "bytes/textio.h"
#include "exchange/rwstate.h"

namespace quornel {

/// Scans the header from `in` into `st`. Returns true when it met the
/// token "#", false when the input ended first (then the file has no "#"
/// line either, and may be no exchange file). A read error shows in
/// in.failed().
bool scanheader(TextReader& in, rwstate& st);

}  // namespace quornel
