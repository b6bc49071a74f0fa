// Text between the command line, the terminal and the drawing. The drawing
// is Shift-JIS; a POSIX shell types in its locale's encoding (UTF-8,
// EUC-JP, ...), and its terminal shows that. On POSIX a "/s" text in the
// locale's encoding (and not plain ASCII) is converted to Shift-JIS
// through UTF-8 (code page 932, through iconv); under a Shift-JIS or the C
// locale, and for text that is not in the locale's encoding, the bytes are
// taken as given. On Windows the arguments arrive in UTF-16 and are
// converted to Shift-JIS (code page 932) whatever the system's code page.
// On both, the characters that the Shift-JIS tables disagree on take their
// form from one table (text/jisforms.h). The pure part (the UTF-8 walk) is
// here; the locale and iconv are in posix/locale.cc, the UTF-16 arguments
// in win32/locale.cc.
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

/// The well-formed UTF-8 `utf8` in Shift-JIS as this platform converts a
/// typed text: the characters of text/jisforms.h as that table has them,
/// the others through code page 932, "?" for one without a form. False
/// when the platform has no such conversion.
bool sjisofutf8(std::string_view utf8, SjisText& out);

/// The "/s" text as the drawing takes it: converted to Shift-JIS from the
/// locale's encoding on POSIX, and read as UTF-8 where the locale cannot
/// be loaded but its name says UTF-8 (with a warning on standard error for
/// each character written as "?"); else as given, with a warning where the
/// locale cannot be loaded or the text is not in its encoding, and one
/// when the text is UTF-8 under the C locale. On Windows already Shift-JIS
/// (win32/arguments.h), with the same warnings, and with a warning and
/// blanks for control characters that the command line's conversion made.
std::string sjisfromlocale(std::string text);

/// True when the texts of a drawing are converted for the terminal: on
/// POSIX when the locale's encoding is neither Shift-JIS nor ASCII and it
/// could be loaded; always on Windows, whose words for people are UTF-8.
bool localeconverts();

/// An argument of the command line in the encoding of the words for
/// people: on POSIX as it is (typed in the locale's encoding, as they
/// are); on Windows, whose arguments are Shift-JIS here and whose words
/// are UTF-8, converted.
std::string forpeople(std::string_view argument);

/// The Shift-JIS `sjis` in the encoding of the words for people, for a
/// terminal; a character that encoding cannot spell becomes `substitute`.
/// On POSIX the locale's encoding (each character of text/jisforms.h in
/// whichever of its readings the encoding has); on Windows UTF-8.
std::string sjisforterminal(std::string_view sjis, char substitute);

/// `arg` as a warning shows it: in the encoding of the words for people
/// (forpeople()), control bytes as \xHH.
std::string shownargument(std::string_view arg);

/// `text` with its control bytes as \xHH, everything else as it is.
std::string showncontrols(std::string_view text);

}  // namespace quornel
