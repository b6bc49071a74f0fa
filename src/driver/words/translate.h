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
//
// The catalogues are po/<language>.po. On Linux they are GNU gettext's
// compiled catalogues (share/locale/<language>/LC_MESSAGES/quornel.mo
// beside the prefix's bin/, or locale/ beside the executable in a build
// tree), and the locale (LC_ALL, LC_MESSAGES, LANG, LANGUAGE) chooses. On
// Windows they are built into the executable, and the user's UI language
// chooses. On both, QUORNEL_LANG=ja or QUORNEL_LANG=en (in any case)
// chooses instead, for quornel's words and the system's reasons alike.
//
// The language is taken at the first word for people, not at the start:
// most runs say nothing to people (the banner and the host's message are
// the same in every language), and loading a locale took a large part of
// a small drawing's whole run (bench/README.md, "A small drawing's start-up").
#pragma once

#include <cstdint>

#include <initializer_list>
#include <string>
#include <string_view>

namespace quornel {

/// Takes the user's language from the environment. On Linux this also
/// sets the locale's messages and character type for the C library (so its
/// own words, strerror's, come in the same language and encoding); the
/// other categories stay "C". tr() and its kin and errortext() ask for it
/// at their first call; a run asks before it starts a thread, as the
/// locale must not change beside other threads. Later calls do nothing.
void chooselanguage();

/// The C library's words for the error number `error` (strerror's), in the
/// user's language.
const char* errortext(int error);

/// The user's-language form of `english`, or `english` itself where there
/// is none. The result lives as long as the program.
const char* tr(const char* english);

/// `english` itself: marks a text for the catalogue tools where it stands
/// in a table, to go through tr() where it is shown.
constexpr const char* later(const char* english) { return english; }

/// tr(english) with each {n} replaced by the n-th of `pieces` (from 1).
/// A {n} with no piece stands as it is.
std::string trf(const char* english, std::initializer_list<std::string_view> pieces);

/// tr() of an English text that means different things in different
/// places, told apart by `context` (gettext's msgctxt): "{1}: {2}" is "who:
/// why" in English, but a sentence of its own in each place in Japanese.
const char* trin(const char* context, const char* english);

/// trf() with a context, as trin().
std::string trfin(const char* context, const char* english,
                  std::initializer_list<std::string_view> pieces);

/// The count by which a language's plural forms choose: `n` itself, or,
/// where an unsigned long may not hold it whole, a number with the same
/// last six digits (the forms look at the last digits).
constexpr unsigned long countform(std::uint64_t n) {
  return n <= 0xffffffffu ? static_cast<unsigned long>(n)
                          : static_cast<unsigned long>(n % 1000000 + 1000000);
}

/// trf() of the form for the count `n`: `singular` or `plural` in English,
/// the language's own forms in a catalogue.
std::string trfn(const char* singular, const char* plural, unsigned long n,
                 std::initializer_list<std::string_view> pieces);

/// `text`, already translated, with its {n} replaced by `pieces` as in
/// trf(): for a sentence written many times over, translated once.
std::string fillpieces(std::string_view text, std::initializer_list<std::string_view> pieces);

/// What QUORNEL_LANG asks for: nothing (unset or empty), English ("en",
/// "en_US", ..., "C", "POSIX"), Japanese ("ja", "ja_JP.UTF-8", ...), in any
/// ASCII case; or a value that names neither.
enum class Asked { kNothing, kEnglish, kJapanese, kUnknown };
Asked askedlanguage();

/// Warns on standard error when QUORNEL_LANG names no language of
/// quornel's, or asks for Japanese where the output's encoding has none;
/// once, however often it is called.
void warnlanguage();

/// Said by the platform's loadlanguage() when QUORNEL_LANG asked for
/// Japanese but the encoding of the words (the locale's, a code page)
/// cannot show it, so that they stay English: `encoding` names it.
void cannotshow(std::string_view encoding);

/// The platform's side of chooselanguage(), which calls it once
/// (posix/language.cc, win32/language.cc).
void loadlanguage();

/// The platform's catalogue (posix/language.cc, win32/language.cc): the
/// translation of `key` ("context\4english" with a context), or nullptr
/// for none; and of the forms for a count.
const char* catalogued(const char* key);
const char* catalogued(const char* singular, const char* plural, unsigned long n);

}  // namespace quornel
