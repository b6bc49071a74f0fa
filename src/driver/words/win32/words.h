// The words for people on Windows are UTF-8 inside quornel, whatever the
// code pages: a console is given them in UTF-16, which shows every
// language, and a redirected output in its code page (win32/console.cc).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>

namespace quornel {

/// The system's message for the error `code`, in UTF-8 and without its
/// line end, in the language of quornel's words (Japanese, or English)
/// where the system has it there, else in the system's own; "error N"
/// when there is none.
std::string systemwords(DWORD code);

/// `text` in code page `cp`, in UTF-8; a byte that is no character there
/// becomes U+FFFD.
std::string utf8from(UINT cp, std::string_view text);

}  // namespace quornel
