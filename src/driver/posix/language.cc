// The user's language through GNU gettext, as every program of the system
// has it: the locale chooses (LC_ALL, LC_MESSAGES, LANG, and LANGUAGE's
// list of languages), and the translation comes out in the locale's
// character encoding, which the C library converts to from the catalogue's
// UTF-8. The catalogue is found beside the executable: in
// <prefix>/share/locale when it is installed as <prefix>/bin/quornel, or
// in locale/ in the build tree, where msgfmt puts it.
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/translate.h"

#ifndef QUORNEL_DATADIR
#define QUORNEL_DATADIR "share"
#endif

namespace quornel {

namespace {

constexpr const char* kDomain = "quornel";
bool chosen = false;  // a catalogue is bound: ask gettext

bool isdirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory of the running executable, or "" when it cannot be had.
std::string executabledirectory() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the catalogues are: the build tree's locale/, or the prefix's.
std::string localedirectory() {
  const std::string bin = executabledirectory();
  if (bin.empty()) return {};
  if (isdirectory(bin + "/locale")) return bin + "/locale";
  const std::string prefix = bin.substr(0, bin.rfind('/'));
  const std::string installed = prefix + "/" QUORNEL_DATADIR "/locale";
  return isdirectory(installed) ? installed : std::string();
}

// QUORNEL_LANG=en (or C, or POSIX): English, the C library's words too.
bool askedforenglish() {
  const char* want = std::getenv("QUORNEL_LANG");
  if (want == nullptr) return false;
  return std::strcmp(want, "en") == 0 || std::strncmp(want, "en_", 3) == 0 ||
         std::strcmp(want, "C") == 0 || std::strcmp(want, "POSIX") == 0;
}

}  // namespace

void loadlanguage() {
  if (chosen || askedforenglish()) return;
  try {
    // The words and their characters; numbers, dates and the rest are
    // never the locale's, and loading only these two is quicker.
    if (std::setlocale(LC_CTYPE, "") == nullptr) return;  // not installed: English, as in "C"
    if (std::setlocale(LC_MESSAGES, "") == nullptr) {
      std::setlocale(LC_CTYPE, "C");
      return;
    }
    const std::string dir = localedirectory();
    if (dir.empty() || ::bindtextdomain(kDomain, dir.c_str()) == nullptr) return;
    chosen = true;
  } catch (...) {
    // No memory for a path: English.
  }
}

const char* catalogued(const char* key) {
  if (!chosen) return nullptr;
  const char* t = ::dgettext(kDomain, key);
  return t == key ? nullptr : t;
}

const char* catalogued(const char* singular, const char* plural, unsigned long n) {
  if (!chosen) return nullptr;
  const char* t = ::dngettext(kDomain, singular, plural, n);
  return t == singular || t == plural ? nullptr : t;
}

}  // namespace quornel
