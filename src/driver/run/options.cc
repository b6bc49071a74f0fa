#include "driver/run/options.h"

#include <cmath>

#include "bytes/numbers.h"
#include "driver/words/console.h"
#include "driver/words/locale.h"
#include "driver/words/translate.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// Compares the two-byte option name in ASCII case only: bytes from 0x80 up
// are Shift-JIS and have no case.
bool isoption(std::string_view a, char name) {
  return a.size() == 2 && a[0] == '/' && asciilower(a[1]) == name;
}

// "/help" in any ASCII case: what a Windows user types to ask for help.
// Read by its first two bytes it would be "/h" with the mode "elp", which
// no caller means.
bool isslashhelp(std::string_view a) {
  static constexpr std::string_view kHelp = "/help";
  if (a.size() != kHelp.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciilower(a[i]) != kHelp[i]) return false;
  }
  return true;
}

// The arguments that are options of our own, as whole arguments.
bool ishelp(std::string_view a) {
  return a == "/?" || a == "-h" || a == "--help" || isslashhelp(a);
}
bool isdryrun(std::string_view a) { return a == "-n" || a == "--dry-run"; }
bool isbackup(std::string_view a) {
  return a == "-b" || a == "--backup" || a.substr(0, 9) == "--backup=";
}
bool isverbose(std::string_view a) { return a == "-v" || a == "--verbose"; }
bool isknown(std::string_view a) {
  return ishelp(a) || isdryrun(a) || isbackup(a) || isverbose(a) || a == "--version";
}

// A "/s" or "/h" argument: the option names by their first two bytes,
// never "/help", which is the help.
bool isslash(std::string_view arg, char name) {
  return isoption(mid(arg, 1, 2), name) && !isslashhelp(arg);
}

// An argument that looks like an option: a guess at one that quornel does
// not have ("/n" for the dry run), never a word of the text.
bool looksoption(std::string_view arg) {
  return !arg.empty() && (arg[0] == '/' || arg[0] == '-');
}

// What each argument is, for the warnings: the leftmost "/s" and "/h"
// count, later ones are ignored like any other word.
struct Roles {
  int s = 0, h = 0;  // index of the "/s" and "/h" that count; 0 for none
};

Roles rolesof(int argc, const char* const* argv) {
  Roles r;
  for (int i = 1; i < argc; ++i) {
    if (r.s == 0 && isslash(argv[i], 's')) r.s = i;
    if (r.h == 0 && isslash(argv[i], 'h')) r.h = i;
  }
  return r;
}

// The warning for an ignored argument `arg`.
std::string ignoring(std::string_view arg) {
  std::string_view a = mid(arg, 1, 2);
  const std::string shown = shownargument(arg);
  if (isoption(a, 's')) return trf("ignoring '{1}': only the first /s counts", {shown});
  if (isoption(a, 'h')) return trf("ignoring '{1}': only the first /h counts", {shown});
  if (looksoption(arg)) {
    return trf("'{1}' is no option of quornel; it is ignored (options: /s, /h, -n, -b, --help)",
               {shown});
  }
  return trf("ignoring '{1}'", {shown});
}

// True when the number text of "/h" names one of the three modes: read as
// alignmentmode() reads it, truncated, and 0, 1 or 2 before the cut to 16
// bits (65538 is no mode, though its low bits give 2).
bool namesmode(std::string_view number) {
  std::optional<double> v = parsedouble(number);
  if (!v) return false;
  const double t = std::trunc(*v);
  return t == 0 || t == 1 || t == 2;
}

// The warning for a "/h" argument `arg` that names no mode: the result
// stays, and the warning says which it is.
std::string nomode(std::string_view arg, std::int16_t hii) {
  const std::string shown = shownargument(arg);
  if (hii == 1) return trf("{1}: no such mode; texts keep their middle (mode 1)", {shown});
  if (hii == 2) return trf("{1}: no such mode; texts keep their end (mode 2)", {shown});
  return trf("{1}: no such mode; texts keep their start (mode 0)", {shown});
}

// Words right after the "/s" argument that counts are most likely the rest
// of its text, split by the shell at the blanks: the hint shows the text
// as one argument.
void hintquotes(int argc, const char* const* argv, const Roles& r, std::vector<std::string>& w) {
  std::string joined = argv[r.s];
  int i = r.s + 1;
  for (; i < argc && i != r.h && !looksoption(argv[i]); ++i) {
    if (joined.size() > 2) joined += ' ';  // "/s" alone: the first word is the text's start
    joined.append(argv[i]);
  }
  if (i == r.s + 1) return;
  w.push_back(trf("a text with blanks must be one argument, in quotes: \"{1}\"",
                  {shownargument(joined)}));
}

void warnings(int argc, const char* const* argv, Options& o) {
  const Roles r = rolesof(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (i != r.s && i != r.h && !isknown(argv[i])) o.warnings.push_back(ignoring(argv[i]));
  }
  if (r.h > 0 && !namesmode(mid(argv[r.h], 3, 10))) o.warnings.push_back(nomode(argv[r.h], o.hii));
  if (r.s > 0) hintquotes(argc, argv, r, o.warnings);
  if (r.s == 0) o.warnings.emplace_back(tr("no /s given: every text becomes empty"));
}

}  // namespace

std::optional<BackupKind> backupkind(std::string_view word) {
  struct Word {
    std::string_view name;
    BackupKind kind;
  };
  static constexpr Word kWords[] = {
      {"none", BackupKind::kNone},         {"off", BackupKind::kNone},
      {"simple", BackupKind::kSimple},     {"never", BackupKind::kSimple},
      {"numbered", BackupKind::kNumbered}, {"t", BackupKind::kNumbered},
      {"existing", BackupKind::kExisting}, {"nil", BackupKind::kExisting},
  };
  std::optional<BackupKind> found;
  if (word.empty()) return found;
  for (const Word& w : kWords) {
    if (w.name == word) return w.kind;
    if (w.name.substr(0, word.size()) != word) continue;
    if (found && *found != w.kind) return std::nullopt;  // the start of words of two kinds
    found = w.kind;
  }
  return found;
}

std::int16_t alignmentmode(std::string_view number) {
  std::optional<double> v = parsedouble(number);
  if (!v) return 0;
  double t = std::trunc(*v);
  if (!(t >= -0x1p63 && t < 0x1p63)) return 0;
  auto low = static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
  return static_cast<std::int16_t>(low);
}

Options parseoptions(int argc, const char* const* argv) {
  Options o;
  for (int i = argc - 1; i >= 1; --i) {
    std::string_view arg = argv[i];
    if (ishelp(arg)) o.help = true, o.version = false;
    if (arg == "--version") o.version = true, o.help = false;
    if (isdryrun(arg)) o.dryrun = true;
    if (isbackup(arg)) {
      o.backup = true;
      o.hascontrol = arg.size() > 8;
      o.control = o.hascontrol ? std::string(arg.substr(9)) : std::string();
    }
    if (isverbose(arg)) o.verbose = true;
    if (!arg.empty() && arg[0] == '-' && !isknown(arg)) o.unknown = arg;
    if (isslash(arg, 's')) o.ss = arg.substr(2);
    if (isslash(arg, 'h')) o.hii = alignmentmode(mid(arg, 3, 10));
  }
  warnings(argc, argv, o);
  return o;
}

std::string blankcontrols(std::string text) {
  bool changed = false;
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\x1A') c = ' ', changed = true;
  }
  if (changed) {
    writereason(
        tr("/s: a line feed, carriage return or Ctrl-Z in the text is written as a blank"));
  }
  return text;
}

std::size_t keptlength(std::string_view text) {
  if (text.size() <= kMaxText) return text.size();
  // A lead byte takes the byte after it, whatever that byte is.
  std::size_t at = 0;
  while (at < kMaxText) at += isleadbyte(static_cast<unsigned char>(text[at])) ? 2 : 1;
  return at > kMaxText ? kMaxText - 1 : kMaxText;
}

bool endsinleadbyte(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!isleadbyte(static_cast<unsigned char>(text[at]))) {
      ++at;
    } else if (at + 1 == text.size()) {
      return true;
    } else {
      at += 2;
    }
  }
  return false;
}

std::string fitreplacement(std::string text) {
  std::size_t keep = keptlength(text);
  if (keep < text.size()) {
    writereason(trf("/s: the text is {1} bytes long; cut to {2} bytes",
                    {std::to_string(text.size()), std::to_string(keep)}));
    text.resize(keep);
  }
  // Written as it is, but the host shows half a character there.
  if (endsinleadbyte(text)) {
    writereason(tr("/s: the text ends in the first byte of a two-byte Shift-JIS character"));
  }
  return text;
}

}  // namespace quornel
