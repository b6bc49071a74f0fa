#include "driver/options.h"

#include <cmath>

#include "driver/console.h"
#include "driver/translate.h"
#include "exchange/numbers.h"
#include "text/sjis.h"

namespace quornel {

namespace {

// Compares the two-byte option name in ASCII case only: bytes from 0x80 up
// are Shift-JIS and have no case.
bool isoption(std::string_view a, char name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == 2 && a[0] == '/' && lower(a[1]) == name;
}

// The arguments that are options of our own, as whole arguments.
bool ishelp(std::string_view a) { return a == "/?" || a == "-h" || a == "--help"; }
bool isdryrun(std::string_view a) { return a == "-n" || a == "--dry-run"; }
bool isknown(std::string_view a) { return ishelp(a) || isdryrun(a) || a == "--version"; }

// What each argument is, for the warnings: the leftmost "/s" and "/h"
// count, later ones are ignored like any other word.
struct Roles {
  int s = 0, h = 0;  // index of the "/s" and "/h" that count; 0 for none
};

Roles rolesof(int argc, const char* const* argv) {
  Roles r;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = mid(argv[i], 1, 2);
    if (r.s == 0 && isoption(a, 's')) r.s = i;
    if (r.h == 0 && isoption(a, 'h')) r.h = i;
  }
  return r;
}

// The warning for an ignored argument `arg`.
std::string ignoring(std::string_view arg) {
  std::string_view a = mid(arg, 1, 2);
  const std::string shown = shownargument(arg);
  if (isoption(a, 's')) return trf("ignoring '{1}': only the first /s counts", {shown});
  if (isoption(a, 'h')) return trf("ignoring '{1}': only the first /h counts", {shown});
  return trf("ignoring '{1}'", {shown});
}

// Words right after the "/s" argument that counts are most likely the rest
// of its text, split by the shell at the blanks: the hint shows the text
// as one argument.
void hintquotes(int argc, const char* const* argv, const Roles& r, std::vector<std::string>& w) {
  std::string joined = argv[r.s];
  int i = r.s + 1;
  for (; i < argc && i != r.h && !isknown(argv[i]) && !isoption(mid(argv[i], 1, 2), 's'); ++i) {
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
  if (r.s > 0) hintquotes(argc, argv, r, o.warnings);
  if (r.s == 0) o.warnings.emplace_back(tr("no /s given: every text becomes empty"));
}

}  // namespace

std::string shownargument(std::string_view arg) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : arg) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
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
    if (!arg.empty() && arg[0] == '-' && !isknown(arg)) o.unknown = arg;
    std::string_view a = mid(arg, 1, 2);
    if (isoption(a, 's')) o.ss = arg.substr(2);
    if (isoption(a, 'h')) o.hii = alignmentmode(mid(arg, 3, 10));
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
