// The user's language through GNU gettext, as every program of the system
// has it: the locale chooses (LC_ALL, LC_MESSAGES, LANG, and LANGUAGE's
// list of languages), and the translation comes out in the locale's
// character encoding, which the C library converts to from the catalogue's
// UTF-8. The catalogue is found beside the executable: in
// <prefix>/share/locale when it is installed as <prefix>/bin/quornel, or
// in locale/ in the build tree, where msgfmt puts it.
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/words/translate.h"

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

// True when the locale's messages are the C locale's, whose words gettext
// never translates (and for which it ignores LANGUAGE).
bool cmessages(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// QUORNEL_LANG=ja: Japanese, whatever the locale's own language, from the
// catalogues of quornel and of the C library alike (strerror's words are
// the C library's catalogue, which the same choice reaches). LANGUAGE,
// gettext's own list of languages, says "ja", and it counts only where the
// messages' locale is not C: a locale of the system stands in for that,
// the first there is of Japanese ones, or any UTF-8 one. The words come in
// the character type's encoding, which is the terminal's: where that has
// no Japanese (the C locale's ASCII) they stay English. False then, the
// locale as it was.
bool choosejapanese() {
  const char* ctype = std::setlocale(LC_CTYPE, "");
  if (ctype == nullptr) {  // not installed: the C locale's ASCII
    cannotshow("ANSI_X3.4-1968");
    return false;
  }
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII") {
    std::setlocale(LC_CTYPE, "C");
    cannotshow(codeset);
    return false;
  }
  const char* messages = std::setlocale(LC_MESSAGES, "");
  for (const char* stand : {"ja_JP.UTF-8", "ja_JP.utf8", "ja_JP.eucJP", "ja_JP", "C.UTF-8",
                            "en_US.UTF-8"}) {
    if (!cmessages(messages)) break;
    messages = std::setlocale(LC_MESSAGES, stand);
  }
  if (cmessages(messages)) {
    std::setlocale(LC_CTYPE, "C");
    std::setlocale(LC_MESSAGES, "C");
    return false;
  }
  return ::setenv("LANGUAGE", "ja", 1) == 0;  // before any thread: setenv is not safe beside one
}

}  // namespace

void loadlanguage() {
  const Asked asked = askedlanguage();
  if (chosen || asked == Asked::kEnglish) return;  // English, the C library's words too
  try {
    // The words and their characters; numbers, dates and the rest are
    // never the locale's, and loading only these two is quicker.
    if (asked == Asked::kJapanese) {
      if (!choosejapanese()) return;
    } else if (std::setlocale(LC_CTYPE, "") == nullptr) {
      return;  // not installed: English, as in "C"
    } else if (std::setlocale(LC_MESSAGES, "") == nullptr) {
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
