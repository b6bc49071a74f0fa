// Text between the command line, the terminal and the drawing. The drawing
// is Shift-JIS; a POSIX shell under a UTF-8 locale types UTF-8, and its
// terminal shows UTF-8. On POSIX a "/s" text that is valid UTF-8 (and not
// plain ASCII) under a UTF-8 locale is converted to Shift-JIS (code page
// 932, through iconv); under any other locale, and for text that is no
// UTF-8, the bytes are taken as given. On Windows the arguments arrive in
// the ANSI code page, Shift-JIS on a Japanese system, and are taken as
// given. The pure part (the UTF-8 walk) is here; the locale and iconv are
// in posix/locale.cc, and win32/locale.cc passes everything through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quornel {

/// True when `s` is well-formed UTF-8: no stray continuation byte, no
/// sequence cut short, no overlong form, no surrogate, nothing past U+10FFFF.
bool isutf8(std::string_view s);

/// True when every byte of `s` is below 0x80.
bool plainascii(std::string_view s);

/// Spells one character, given as its code point and its UTF-8 bytes, in
/// Shift-JIS; "" when Shift-JIS has no form for it.
using SjisSpeller = std::function<std::string(char32_t, std::string_view)>;

/// What utf8tosjis() made of a text.
struct SjisText {
  std::string text;               // Shift-JIS bytes
  std::vector<char32_t> missing;  // characters written as "?", each once, in order
};

/// The well-formed UTF-8 `utf8` in Shift-JIS: ASCII as it is, every other
/// character through `spell`, and "?" for one that has no form.
SjisText utf8tosjis(std::string_view utf8, const SjisSpeller& spell);

/// The "/s" text as the drawing takes it: converted to Shift-JIS under a
/// UTF-8 locale on POSIX (with a warning on standard error for each
/// character written as "?"), else as given (on POSIX with a warning when
/// the text is UTF-8 and not plain ASCII).
std::string sjisfromlocale(std::string text);

/// True when the locale's encoding is UTF-8. POSIX only: false on Windows.
bool utf8locale();

/// The Shift-JIS `sjis` in the encoding of the locale, for a terminal; a
/// character that encoding cannot spell becomes `substitute`. On POSIX
/// under a UTF-8 locale it converts; elsewhere, and on Windows, whose
/// console takes the drawing's code page, it gives `sjis` as it is.
std::string sjisforterminal(std::string_view sjis, char substitute);

}  // namespace quornel
