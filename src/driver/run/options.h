// The command line: "/s" gives the replacement text, "/h" the alignment
// mode. Each is known by its first two bytes in any ASCII case; the
// leftmost of a repeated option decides. "/?", "/help" (in any case), "-h"
// and "--help" ask for the usage, "--version" for the version, "-n" and
// "--dry-run" for a report of what a run would change, "-b" and
// "--backup" (or "--backup=CONTROL", CONTROL as for GNU cp: see
// backupkind()) for a backup of the drawing, "-v" and "--verbose" for a
// line on what a run did. Every other argument that starts
// with "-" is a usage error (the host passes none); anything else is
// ignored, and named in a warning, since a text split by the shell at its
// blanks would otherwise silently lose its words, and a guess at an option
// ("/n") would otherwise run for real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quornel {

/// The longest replacement text, in bytes.
inline constexpr std::size_t kMaxText = 256;

struct Options {
  std::string ss;         // replacement text, whole: see fitreplacement()
  std::int16_t hii = 0;   // alignment mode: 1 middle, 2 end, else start
  bool help = false;      // "/?", "/help", "-h" or "--help" was given (and no --version left of it)
  bool version = false;   // "--version" was given (and no help option left of it)
  bool dryrun = false;    // "-n" or "--dry-run" was given
  bool backup = false;    // "-b" or "--backup" was given, with or without "=CONTROL"
  bool hascontrol = false;  // the backup option that counts was "--backup=CONTROL"
  std::string control;    // its CONTROL
  bool verbose = false;   // "-v" or "--verbose" was given: a run says what it did
  std::string unknown;    // the leftmost argument that starts with "-" and is no option
  std::vector<std::string> warnings;  // lines for standard error, without "quornel: "
};

/// How a backup is named, as GNU cp and mv name it: none at all; always
/// the simple name (the drawing's name and a suffix, "~"); always a
/// numbered one (".~1~", ".~2~", ...: one above the highest there); or
/// numbered where numbered backups of the drawing exist, else simple.
enum class BackupKind { kNone, kSimple, kNumbered, kExisting };

/// The kind that a CONTROL word of "--backup=" or VERSION_CONTROL names:
/// "none" or "off", "simple" or "never", "numbered" or "t", "existing" or
/// "nil", or the start of one of these words that names only one kind
/// ("nu", "ex"). None for any other word, and for one that starts words of
/// several kinds ("n").
std::optional<BackupKind> backupkind(std::string_view word);

/// Reads `argv[1]` to `argv[argc - 1]`. The warnings name every argument
/// that is ignored (one that starts with "/" as no option of quornel; a
/// hint where plain words follow a "/s" argument: the shell split a text
/// at its blanks), say which mode a "/h" that names no mode (0, 1 or 2)
/// gives, and say when no "/s" was given.
Options parseoptions(int argc, const char* const* argv);

/// The mode that the number text of "/h" gives: the decimal number at its
/// start, truncated toward zero and cut to its low 16 bits; 0 when there is
/// no number or it does not fit a 64-bit integer.
std::int16_t alignmentmode(std::string_view number);

/// How many bytes of the Shift-JIS `text` a replacement keeps: all of a text
/// of kMaxText bytes or fewer; of a longer one kMaxText, or one less when
/// the walk from the start leaves the last kept byte a lead byte without its
/// second byte, so that no character is split.
std::size_t keptlength(std::string_view text);

/// `text` with every line feed, carriage return and Ctrl-Z made a blank:
/// in the drawing the first two would end the text's line and the third
/// would end the whole file for every later reader. Warns once on standard
/// error when any was there. (No Shift-JIS trail byte is one of these
/// bytes, so no character changes but the control bytes themselves.)
std::string blankcontrols(std::string text);

/// True when the walk over the Shift-JIS `text` from its start ends on a
/// lead byte that has no second byte.
bool endsinleadbyte(std::string_view text);

/// `text` cut to keptlength(text) bytes, with a warning on standard error
/// when it was cut, and one when it ends in a lone lead byte.
std::string fitreplacement(std::string text);

}  // namespace quornel
