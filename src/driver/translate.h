// Words for people in the user's language. Every sentence that quornel
// writes for a person (reasons, warnings, help, the dry-run report) goes
// through tr() or trf() with its English text, so that the catalogue tools
// find it and the run can show the translation. What the host reads (the
// banner, "File not open" and the other lines on standard output) never
// does: those bytes are the same in every language.
//
// A sentence is translated whole: pieces that vary (a file name, a number,
// the system's words) stand in it as {1}, {2}, ... so that a language can
// put them where its word order wants them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quornel {

/// The user's-language form of `english`, or `english` itself where there
/// is none. The result lives as long as the program.
const char* tr(const char* english);

/// tr(english) with each {n} replaced by the n-th of `pieces` (from 1).
/// A {n} with no piece stands as it is.
std::string trf(const char* english, std::initializer_list<std::string_view> pieces);

}  // namespace quornel
