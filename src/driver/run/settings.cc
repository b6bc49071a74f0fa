/*
 * Holds a constant table of command-line options and environment variables and answers three
 * questions about it: the rows themselves, the help made from them, and the separate names in one
 * row. The rows keep their help in English; settingshelp() passes each line it picks through tr()
 * at the moment of the call, so the table itself never changes. The order of the rows is the order
 * of the help, so moving a row moves its lines. The views handed out point into the table and its
 * string literals, which last as long as the program.
 */
#include "driver/run/settings.h"

#include "driver/words/translate.h"

namespace quornel {

namespace {

using Kind = Setting::Kind;

// Each help text is marked for the catalogue tools here and translated
// where the help is made, as the language is not known before.
constexpr Setting kSettings[] = {
    {Kind::kOption, "/s",
     later("  /s<text>        the new text (at most 256 bytes; none gives the empty\n"
           "                  text); a text with blanks is one argument: \"/sROOM 2\"\n"),
     false},
    {Kind::kOption, "/h",
     later("  /h<mode>        0 keeps each text's start in place (the default),\n"
           "                  1 its middle, 2 its end\n"),
     false},
    {Kind::kOption, "-n --dry-run",
     later("  -n, --dry-run   shows what a run would change, and changes nothing\n"), false},
    {Kind::kOption, "-b --backup",
     later("  -b, --backup    keeps the drawing as it was as jwc_temp.txt~ (a second\n"
           "                  name for the old file, in place of an older backup, and\n"
           "                  only by a run that succeeds); to go back, rename it to\n"
           "                  jwc_temp.txt (on Windows: move /y jwc_temp.txt~ jwc_temp.txt)\n"),
     false},
    {Kind::kOption, "--backup=",
     later("  --backup=CONTROL  numbered (or t) keeps every version, as\n"
           "                  jwc_temp.txt.~1~, .~2~, ...; existing (or nil, the\n"
           "                  default) numbered ones where such backups exist;\n"
           "                  simple (never) jwc_temp.txt~; none (off) no backup\n"),
     false},
    {Kind::kOption, "-v --verbose",
     later("  -v, --verbose   after a run, says how many text records were rewritten\n"
           "                  and which backup, if any, it kept\n"),
     false},
    {Kind::kOption, "/? -h --help /help",
     later("  /?, -h, --help  shows this help (so does /help)\n"), false},
    {Kind::kOption, "--version", later("  --version       shows the version and the licence\n"),
     false},
    {Kind::kVariable, "QUORNEL_THREADS",
     later("  QUORNEL_THREADS  the most threads of the rewrite, 1 to 64 (a run takes\n"
           "                   as many as suit the drawing's size and kind on this\n"
           "                   machine, up to that; default: no most)\n"),
     false},
    {Kind::kVariable, "QUORNEL_IO_THREADS",
     later("  QUORNEL_IO_THREADS  1 reads ahead and writes behind on threads of\n"
           "                   their own, 0 never (default: from 4 MiB)\n"),
     false},
    {Kind::kVariable, "QUORNEL_WAIT",
     later("  QUORNEL_WAIT     seconds to wait for another run in this directory,\n"
           "                   0 to 3600 (default 60)\n"),
     false},
    {Kind::kVariable, "SIMPLE_BACKUP_SUFFIX",
     later("  SIMPLE_BACKUP_SUFFIX  the ending of the backup's name (default ~)\n"), false},
    {Kind::kVariable, "VERSION_CONTROL",
     later("  VERSION_CONTROL  the CONTROL of -b and --backup where none is given\n"), false},
    {Kind::kVariable, "QUORNEL_LANG",
     later("  QUORNEL_LANG     ja or en: messages (and the system's reasons) in\n"
           "                   Japanese or English, whatever the system's language\n"),
     false},
    {Kind::kVariable, "LC_ALL LC_MESSAGES LC_CTYPE LANG",
     later("  LC_ALL, LC_MESSAGES, LC_CTYPE, LANG  the locale: the language of the\n"
           "                   messages; under a UTF-8 locale the /s text is\n"
           "                   converted to Shift-JIS\n"),
     true},
    // GNU gettext's list of languages, tried before the locale's: rarely
    // set by hand, so left to the full documentation.
    {Kind::kVariable, "LANGUAGE", nullptr, true},
};

}  // namespace

std::span<const Setting> settings() { return kSettings; }

// Makes one pass over the table and joins the rows that fit. No separator is added, so each help
// text has to end in its own line break. The result is empty when no row fits.
std::string settingshelp(Setting::Kind kind, bool withlocale) {
  std::string text;
  for (const Setting& s : kSettings) {
    // The null test comes before tr() and is what keeps LANGUAGE out when `withlocale` is true, as
    // that row has no help to translate.
    if (s.kind == kind && s.help != nullptr && (withlocale || !s.localeonly)) text += tr(s.help);
  }
  return text;
}

// Cuts at single blanks and copies no characters: the views last only as long as those behind
// `s.names`, and are not null-terminated at the cut, so a caller needing a C string must copy
// first. Two blanks in a row would give an empty name.
std::vector<std::string_view> namesof(const Setting& s) {
  std::vector<std::string_view> names;
  std::string_view rest = s.names;
  // For "-n --dry-run" the first blank is at 2: "-n" is taken and "--dry-run" remains. The next
  // search finds none, substr() takes all that is left, and the loop ends.
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    names.push_back(rest.substr(0, end));
    // The test for npos is needed: npos + 1 wraps to 0, so the last name would remain in `rest`
    // and the loop would never end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return names;
}

}  // namespace quornel
