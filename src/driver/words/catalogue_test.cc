// The table that quornel.exe carries (cmake/pocatalogue.cmake) holds the
// same messages as the catalogues msgfmt compiles from the same po files:
// every key, every translation, every plural form, and nothing else.
#include "driver/words/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace quornel {
namespace {

#include "quornel_catalogues.inc"

// A .mo file's messages: original (with a plural, "singular\0plural") to
// translation (the forms separated by NUL). The header entry is left out.
std::map<std::string, std::string> readmo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string mo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(mo.at(at + i));
    return static_cast<std::size_t>(v);
  };
  std::map<std::string, std::string> out;
  if (mo.size() < 20 || word(0) != 0x950412deu) return out;
  const std::size_t n = word(8), originals = word(12), translations = word(16);
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = mo.substr(word(originals + 8 * i + 4), word(originals + 8 * i));
    std::string text = mo.substr(word(translations + 8 * i + 4), word(translations + 8 * i));
    if (!key.empty()) out[key] = text;
  }
  return out;
}

TEST(Catalogue, TheBuiltInTableHoldsWhatMsgfmtCompiled) {
  ASSERT_GT(std::size(kCatalogues), 0u);
  for (const Catalogue& c : kCatalogues) {
    SCOPED_TRACE(c.language);
    const std::string path =
        std::string(QUORNEL_LOCALE_BUILD_DIR) + "/" + c.language + "/LC_MESSAGES/quornel.mo";
    std::map<std::string, std::string> mo = readmo(path);
    ASSERT_FALSE(mo.empty()) << path;
    EXPECT_EQ(c.count, mo.size());
    for (std::size_t i = 0; i < c.count; ++i) {
      const CatalogueEntry& e = c.entries[i];
      SCOPED_TRACE(e.key);
      std::string text = e.one;
      auto it = mo.find(e.key);
      if (e.other != nullptr) {  // a plural: the .mo's key holds both English forms
        it = mo.lower_bound(std::string(e.key) + '\0');
        ASSERT_NE(it, mo.end());
        EXPECT_EQ(it->first.substr(0, it->first.find('\0')), e.key);
        const std::string& forms = it->second;
        const std::size_t nul = forms.find('\0');
        EXPECT_EQ(forms.substr(0, nul), e.one);
        EXPECT_EQ(nul == std::string::npos ? forms : forms.substr(nul + 1), e.other);
        continue;
      }
      ASSERT_NE(it, mo.end());
      EXPECT_EQ(it->second, text);
    }
  }
}

}  // namespace
}  // namespace quornel
