// The user's language on Windows: the catalogues of po/ are built into the
// executable (cmake/pocatalogue.cmake turns each into a table of
// quornel_catalogues.inc), so that quornel.exe stays one file, and the
// user's UI language chooses among them (GetUserDefaultUILanguage), or
// QUORNEL_LANG where it names one. The system's own words (FormatMessage)
// come in the same language where the system has them in it.
//
// The words are UTF-8, as the catalogues hold them. A console shows them
// in UTF-16 whatever its code page; a redirected output gets them in its
// code page (the console's output code page, or the ANSI one with no
// console). Where no console takes them and that code page cannot spell
// the translation (Japanese on a system whose code page is not 932), the
// run speaks English rather than question marks.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "driver/words/catalogue.h"
#include "driver/words/translate.h"
#include "words.h"

namespace quornel {

namespace {

#include "quornel_catalogues.inc"

struct Converted {
  std::string one, other;
  bool plural = false;
};
std::unordered_map<std::string_view, Converted>* active = nullptr;
LANGID wordslanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // of the words in use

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

bool isconsole(DWORD which) {
  DWORD mode;
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// True when code page `cp` spells the whole of `utf8`.
bool spells(const char* utf8, UINT cp) {
  if (cp == CP_UTF8) return true;
  const int n = static_cast<int>(std::strlen(utf8));
  if (n == 0) return true;
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, w.data(), wide);
  BOOL lost = FALSE;
  const DWORD flags = cp == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lostp = cp == CP_UTF7 ? nullptr : &lost;
  const int len = ::WideCharToMultiByte(cp, flags, w.data(), wide, nullptr, 0, nullptr, lostp);
  return len > 0 && !lost;
}

}  // namespace

void loadlanguage() {
  if (active != nullptr) return;
  std::string want = uilanguage();
  switch (askedlanguage()) {
    case Asked::kEnglish: want = "en"; break;
    case Asked::kJapanese: want = "ja"; break;
    default: break;  // the UI language (an unknown value is warned about: warnlanguage())
  }
  want = want.substr(0, want.find_first_of("_-."));  // "ja_JP" is "ja"
  // A console shows any language; a redirected output only what its code
  // page spells.
  const bool console = isconsole(STD_ERROR_HANDLE) || isconsole(STD_OUTPUT_HANDLE);
  UINT cp = ::GetConsoleOutputCP();
  if (cp == 0) cp = ::GetACP();
  for (const Catalogue& c : kCatalogues) {
    if (want != c.language) continue;
    try {
      auto* table = new std::unordered_map<std::string_view, Converted>();
      for (std::size_t i = 0; i < c.count; ++i) {
        const CatalogueEntry& e = c.entries[i];
        if (!console && (!spells(e.one, cp) || (e.other != nullptr && !spells(e.other, cp)))) {
          delete table;  // this code page cannot show the language
          if (askedlanguage() == Asked::kJapanese) cannotshow("code page " + std::to_string(cp));
          return;
        }
        Converted& t = (*table)[e.key];
        t.plural = e.other != nullptr;
        t.one = e.one;
        if (t.plural) t.other = e.other;
      }
      active = table;
      if (want == "ja") wordslanguage = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    } catch (...) {
      // No memory for the table: English.
    }
    return;
  }
}

std::string utf8from(UINT cp, std::string_view text) {
  if (text.empty()) return {};
  const int n = text.size() < (1u << 28) ? static_cast<int>(text.size()) : (1 << 28);
  const int wide = ::MultiByteToWideChar(cp, 0, text.data(), n, nullptr, 0);
  if (wide <= 0) return std::string(text);
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(cp, 0, text.data(), n, w.data(), wide);
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  if (len > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), len, nullptr, nullptr);
  return out;
}

// In the words' language first; a system without its messages in that
// language (ERROR_RESOURCE_LANG_NOT_FOUND, or any other failure) gives
// them in its own.
std::string systemwords(DWORD code) {
  chooselanguage();
  std::string out;
  for (const DWORD language : {static_cast<DWORD>(wordslanguage), DWORD{0}}) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0,
                                     nullptr);
    if (n > 0) {
      const int len =
          ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
      out.assign(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
      if (len > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), len, nullptr,
                              nullptr);
      }
    }
    if (text) ::LocalFree(text);
    if (!out.empty()) break;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(code) : out;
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
