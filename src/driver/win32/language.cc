// The user's language on Windows: the catalogues of po/ are built into the
// executable (cmake/pocatalogue.cmake turns each into a table of
// quornel_catalogues.inc), so that quornel.exe stays one file, and the
// user's UI language chooses among them (GetUserDefaultUILanguage).
//
// The words for people go out in the code page that the system's own
// words have here (the console's output code page, or the ANSI one with
// no console): a catalogue's UTF-8 is converted to it once, at the start.
// Where that code page cannot spell the translation (Japanese on a system
// whose code page is not 932), the run speaks English rather than
// question marks.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "driver/catalogue.h"
#include "driver/translate.h"

namespace quornel {

namespace {

#include "quornel_catalogues.inc"

struct Converted {
  std::string one, other;
  bool plural = false;
};
std::unordered_map<std::string_view, Converted>* active = nullptr;

// The ISO 639 code of the user's UI language ("ja" for 0x0411).
std::string uilanguage() {
  const LANGID id = ::GetUserDefaultUILanguage();
  if (PRIMARYLANGID(id) == LANG_JAPANESE) return "ja";
  char code[16] = {};
  if (::GetLocaleInfoA(MAKELCID(id, SORT_DEFAULT), LOCALE_SISO639LANGNAME, code, sizeof code) > 0) {
    return code;
  }
  return "en";
}

// The code page of the words for people.
UINT peoplecodepage() {
  const UINT cp = ::GetConsoleOutputCP();
  return cp != 0 ? cp : ::GetACP();
}

// `utf8` in code page `cp`; false when a character has no form there.
bool spell(const char* utf8, UINT cp, std::string& out) {
  if (cp == CP_UTF8) {
    out = utf8;
    return true;
  }
  const int n = static_cast<int>(std::strlen(utf8));
  if (n == 0) return out.clear(), true;
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, w.data(), wide);
  BOOL lost = FALSE;
  const DWORD flags = cp == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lostp = cp == CP_UTF7 ? nullptr : &lost;
  const int len = ::WideCharToMultiByte(cp, flags, w.data(), wide, nullptr, 0, nullptr, lostp);
  if (len <= 0 || lost) return false;
  out.assign(static_cast<std::size_t>(len), '\0');
  ::WideCharToMultiByte(cp, flags, w.data(), wide, out.data(), len, nullptr, lostp);
  return !lost;
}

}  // namespace

void loadlanguage() {
  if (active != nullptr) return;
  std::string want = uilanguage();
  if (const char* asked = std::getenv("QUORNEL_LANG"); asked != nullptr && *asked != '\0') {
    want = asked;
  }
  want = want.substr(0, want.find_first_of("_-."));  // "ja_JP" is "ja"
  for (const Catalogue& c : kCatalogues) {
    if (want != c.language) continue;
    try {
      auto* table = new std::unordered_map<std::string_view, Converted>();
      const UINT cp = peoplecodepage();
      for (std::size_t i = 0; i < c.count; ++i) {
        const CatalogueEntry& e = c.entries[i];
        Converted& t = (*table)[e.key];
        t.plural = e.other != nullptr;
        if (!spell(e.one, cp, t.one) || (t.plural && !spell(e.other, cp, t.other))) {
          delete table;  // this code page cannot show the language
          return;
        }
      }
      active = table;
    } catch (...) {
      // No memory for the table: English.
    }
    return;
  }
}

const char* catalogued(const char* key) {
  if (active == nullptr) return nullptr;
  const auto it = active->find(key);
  return it == active->end() ? nullptr : it->second.one.c_str();
}

// The first form for one, the second for any other count; a language of
// one form (Japanese) has the first for every count.
const char* catalogued(const char* singular, const char*, unsigned long n) {
  if (active == nullptr) return nullptr;
  const auto it = active->find(singular);
  if (it == active->end()) return nullptr;
  return n != 1 && it->second.plural ? it->second.other.c_str() : it->second.one.c_str();
}

}  // namespace quornel
