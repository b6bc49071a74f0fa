// Every option and environment variable of quornel in one table: the
// names a user types or sets, and the lines the help shows for them. The
// help is made from this table, and a test holds the man pages and the
// README to it, so that a new option is one entry here, its code and the
// translation of its lines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quornel {

struct Setting {
  enum class Kind { kOption, kVariable };
  Kind kind;
  /// Every name of the setting, separated by blanks, as a user types or
  /// sets it; an option that takes a word right after it ("/s<text>",
  /// "--backup=CONTROL") without that word ("/s", "--backup=").
  std::string_view names;
  /// Its lines in the help, in English (the catalogues hold the other
  /// languages): two blanks, the names as the help shows them, and the text
  /// from column 18 (options) or 19 (variables), in lines of at most 80
  /// columns. Null for a setting that only the full documentation names.
  const char* help;
  /// True for the locale's variables, which choose only on POSIX systems:
  /// on Windows the user's UI language and the code page do.
  bool localeonly;
};

/// The table, options first, each kind in the order of the help.
std::span<const Setting> settings();

/// The help's lines for the settings of `kind`, in the user's language;
/// the locale's variables only when `withlocale`.
std::string settingshelp(Setting::Kind kind, bool withlocale);

/// The names of `s`, one by one.
std::vector<std::string_view> namesof(const Setting& s);

}  // namespace quornel
