// Text between the command line, the terminal and the drawing. The drawing
// is Shift-JIS; a POSIX shell under a UTF-8 locale types UTF-8, and its
// terminal shows UTF-8. On POSIX a "/s" text that is valid UTF-8 (and not
// plain ASCII) under a UTF-8 locale is converted to Shift-JIS (code page
// 932, through iconv); under any other locale, and for text that is no
// UTF-8, the bytes are taken as given. On Windows the arguments arrive in
// UTF-16 and are converted to Shift-JIS (code page 932) whatever the
// system's code page. The pure part (the UTF-8 walk) is here; the locale
// and iconv are in posix/locale.cc, the UTF-16 arguments in win32/locale.cc.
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

/// Warns on standard error, once for each, that these characters of the
/// "/s" text have no Shift-JIS form and were written as "?".
void warnunspelt(const std::vector<char32_t>& missing);

/// The "/s" text as the drawing takes it: converted to Shift-JIS under a
/// UTF-8 locale on POSIX, and read as such where the locale cannot be
/// loaded but its name says UTF-8 (with a warning on standard error for
/// each character written as "?"); else as given, with a warning where the
/// locale cannot be loaded, and one when the text is UTF-8 and not plain
/// ASCII. On Windows already Shift-JIS (win32/arguments.h), with the same
/// warnings.
std::string sjisfromlocale(std::string text);

/// True when the locale's encoding is UTF-8. POSIX only: false on Windows.
bool utf8locale();

/// The Shift-JIS `sjis` in the encoding of the locale, for a terminal; a
/// character that encoding cannot spell becomes `substitute`. On POSIX
/// under a UTF-8 locale it converts; elsewhere, and on Windows, whose
/// console takes the drawing's code page, it gives `sjis` as it is.
std::string sjisforterminal(std::string_view sjis, char substitute);

}  // namespace quornel
