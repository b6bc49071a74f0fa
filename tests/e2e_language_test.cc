// End-to-end: the language of the words for people. Each case of the table
// is run under each language setting: Japanese where the user reads
// Japanese (LANG=ja_JP.UTF-8: UTF-8 on Linux; under Wine, whose UI
// language follows LANG, Shift-JIS), English where the locale or
// QUORNEL_LANG asks for it. What the host reads, the banner and its
// message on standard output, the exit status and the drawing, are the
// same bytes in every language.
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"
#include "e2e_small.h"

namespace {

using e2e::Result;
using e2e::Workdir;

using e2e::small::kDrawing;
using e2e::small::lines;

// `utf8` as the Windows program writes it when redirected: code page 932.
std::string sjis(const std::string& utf8) {
  return e2e::recode(utf8, "UTF-8", "CP932").value_or(utf8);
}

enum class Stream { out, err };

struct Case {
  const char* name;
  std::vector<std::string> args;
  bool drawing;          // a drawing in the directory
  Stream where;          // where the words for people go
  const char* japanese;  // a piece of them in Japanese, UTF-8
  const char* english;   // the same piece in English
  bool hostbytes;        // standard output is for the host: the same in every language
  bool reason = false;   // the system's reason follows the piece on its line
  // A case that only a POSIX system can arrange: how (a library preloaded).
  const char* preload = nullptr;
  // The pieces are whole lines, ended by the system's words for this error
  // (in the language at hand) and a line end; 0 for pieces of a line.
  int error = 0;
};

const Case kCases[] = {
    {"MissingDrawing", {"/sX"}, false, Stream::err, "quornel: jwc_temp.txt: 開けません: ",
     "quornel: jwc_temp.txt: ", true, true},
    {"UnknownOption", {"--bogus"}, true, Stream::err,
     "quornel: オプション '--bogus' を認識できません", "quornel: unknown option '--bogus'", true},
    {"Warning", {"/sX", "extra"}, true, Stream::err, "quornel: 'extra' を無視します",
     "quornel: ignoring 'extra'", true},
    {"Help", {"--help"}, false, Stream::out, "使い方: quornel [/s<文字列>]",
     "Usage: quornel [/s<text>]", false},
    {"Version", {"--version"}, false, Stream::out,
     "これは MIT ライセンスのフリーソフトウェアです", "This is free software under the MIT", false},
    {"DryRun", {"-n", "/sX"}, true, Stream::out, "文字列レコード 1 個、その他のレコード 0 個",
     "1 text record, 0 other records", false},
    // A sentence with three names in it, each in its place.
    {"NotReplaced", {"/sX"}, true, Stream::err,
     "quornel: 新しい図面は temp.txt にあります。jwc_temp.txt を置き換えられません: ",
     "quornel: cannot replace jwc_temp.txt: Permission denied; the new drawing is in temp.txt",
     true, false, QUORNEL_FAILRENAME, EACCES},
};

// The C library's words for `error` under the locale `name`, as a program
// that set that locale gets them.
std::string systemwords(int error, const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (l == nullptr) return std::strerror(error);
  std::string words = ::strerror_l(error, l);
  ::freelocale(l);
  return words;
}

struct Language {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  bool japanese;
  const char* locale;  // the locale it needs installed
  bool onwindows;      // Wine has it too
  const char* warned = nullptr;  // the warning that QUORNEL_LANG gets, if any
  bool onlinux = true;  // Linux has it too
};

// Every setting that could choose otherwise is given: the tests' own
// QUORNEL_LANG=en is taken away ("" leaves the choice to the locale).
std::vector<std::pair<std::string, std::string>> setting(
    std::vector<std::pair<std::string, std::string>> more) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"QUORNEL_LANG", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
  for (auto& m : more) {
    bool replaced = false;
    for (auto& e : env) {
      if (e.first == m.first) e.second = m.second, replaced = true;
    }
    if (!replaced) env.push_back(m);
  }
  return env;
}

const Language kLanguages[] = {
    {"Japanese", setting({{"LANG", "ja_JP.UTF-8"}}), true, "ja_JP.UTF-8", true},
    {"CLocale", setting({{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}), false, "C", false},
    {"EnglishLocale", setting({{"LANG", "en_US.UTF-8"}}), false, "en_US.UTF-8", false},
    {"LanguageEn", setting({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en"}}), false, "ja_JP.UTF-8",
     false},
    {"QuornelLangEn", setting({{"LANG", "ja_JP.UTF-8"}, {"QUORNEL_LANG", "en"}}), false,
     "ja_JP.UTF-8", true},
    // QUORNEL_LANG in any case, against the system's language: under Wine
    // the UI language follows LC_MESSAGES and the code page LC_CTYPE, so
    // this system speaks English in a code page that has Japanese.
    {"QuornelLangEN", setting({{"LANG", "ja_JP.UTF-8"}, {"QUORNEL_LANG", "EN"}}), false,
     "ja_JP.UTF-8", true},
    {"QuornelLangJa",
     setting({{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"QUORNEL_LANG", "ja"}}),
     true, "en_US.UTF-8", true},
    {"QuornelLangJA",
     setting({{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"QUORNEL_LANG", "JA"}}),
     true, "en_US.UTF-8", true},
    // Linux: Japanese under a locale of no language at all.
    {"QuornelLangJaUnderC", setting({{"LANG", "C.UTF-8"}, {"QUORNEL_LANG", "ja_JP"}}), true,
     "ja_JP.UTF-8", false},
    // A value that names no language leaves the choice to the system, and
    // is named.
    {"QuornelLangUnknown", setting({{"LANG", "ja_JP.UTF-8"}, {"QUORNEL_LANG", "fr"}}), true,
     "ja_JP.UTF-8", true, "QUORNEL_LANG=fr"},
    {"QuornelLangUnknownEnglish", setting({{"LANG", "en_US.UTF-8"}, {"QUORNEL_LANG", "jp"}}),
     false, "en_US.UTF-8", false, "QUORNEL_LANG=jp"},
    // Japanese where the output cannot show it stays English, and says
    // why: the C locale's ASCII; under Wine, redirected, code page 1252.
    {"QuornelLangJaUnderCLocale", setting({{"LANG", "C"}, {"QUORNEL_LANG", "ja"}}), false, "C",
     false, "QUORNEL_LANG=ja: the encoding ANSI_X3.4-1968 has no Japanese"},
    {"QuornelLangJaInCodePage1252", setting({{"LANG", "en_US.UTF-8"}, {"QUORNEL_LANG", "ja"}}),
     false, "en_US.UTF-8", true, "QUORNEL_LANG=ja: the encoding code page 1252 has no Japanese",
     false},
};

class Languages : public ::testing::TestWithParam<Language> {};

TEST_P(Languages, SpeakTheUsersLanguageAndLeaveTheHostsBytes) {
  const Language& l = GetParam();
  if (e2e::windows() && !l.onwindows) GTEST_SKIP() << "a setting of the Linux locale only";
  if (!e2e::windows() && !l.onlinux) GTEST_SKIP() << "a setting of Wine's code page only";
  if (!e2e::haslocale(l.locale)) {
    if (std::getenv("CI") != nullptr) FAIL() << "the locale " << l.locale << " is not installed";
    GTEST_SKIP() << "the locale " << l.locale << " is not installed (tools/deps.sh makes it)";
  }
  for (const Case& c : kCases) {
    if (e2e::windows() && c.preload != nullptr) continue;
    SCOPED_TRACE(c.name);
    Workdir english, here;
    if (c.drawing) english.write("jwc_temp.txt", kDrawing), here.write("jwc_temp.txt", kDrawing);
    std::vector<std::pair<std::string, std::string>> englishenv{{"QUORNEL_LANG", "en"}};
    std::vector<std::pair<std::string, std::string>> env = l.env;
    if (c.preload != nullptr) {
      englishenv.emplace_back("LD_PRELOAD", c.preload);
      env.emplace_back("LD_PRELOAD", c.preload);
    }
    const Result want = english.run(c.args, {englishenv});
    const Result r = here.run(c.args, {env});
    EXPECT_EQ(r.status, want.status);
    if (c.hostbytes) {
      EXPECT_TRUE(e2e::samebytes(want.out, r.out));
    }
    EXPECT_TRUE(e2e::samefiles(english.files(), here.files()));
    const std::string& said = c.where == Stream::out ? r.out : r.err;
    std::string piece = l.japanese ? (e2e::windows() ? sjis(c.japanese) : std::string(c.japanese))
                                   : std::string(c.english);
    if (c.error != 0) {
      // The whole of what was said: each name where the sentence of this
      // language puts it; it is the last line, after any warning of the
      // setting itself.
      if (l.japanese) piece += systemwords(c.error, "ja_JP.UTF-8");
      const std::size_t start = said.rfind('\n', said.size() >= 2 ? said.size() - 2 : 0);
      EXPECT_TRUE(e2e::samebytes(piece + "\n", start == std::string::npos ? said : said.substr(start + 1)));
    } else {
      EXPECT_NE(said.find(lines(piece)), std::string::npos) << e2e::escaped(said);
    }
    // No English sentence left beside the Japanese (where the English piece
    // is more than the file name that both begin with).
    if (l.japanese && std::string(c.japanese).find(c.english) == std::string::npos) {
      EXPECT_EQ(said.find(c.english), std::string::npos) << e2e::escaped(said);
    }
    if (c.reason) {  // the system's reason after the piece, in the same language
      const std::size_t at = said.find(lines(piece));
      const std::string reason = said.substr(at + lines(piece).size());
      const bool ascii = std::all_of(reason.begin(), reason.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
      EXPECT_EQ(ascii, !l.japanese) << "the reason: " << e2e::escaped(reason);
    }
    const bool warned = l.warned != nullptr && r.err.find(l.warned) != std::string::npos;
    EXPECT_EQ(warned, l.warned != nullptr) << e2e::escaped(r.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Languages, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& i) { return i.param.name; });

// Japanese has two words for a directory: ディレクトリ, the C library's, whose
// reasons stand beside quornel's words on Linux, and フォルダー, Windows' own
// (quornel.exe's catalogue has it in place of the other). Each platform's
// help uses its word and never the other's.
TEST(Words, ADirectoryIsCalledAsThePlatformCallsIt) {
  if (!e2e::haslocale("ja_JP.UTF-8")) GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed";
  Workdir here;
  const Result r = here.run({"--help"}, {setting({{"LANG", "ja_JP.UTF-8"}})});
  const bool win = e2e::windows();
  const std::string ours = win ? sjis("カレントフォルダーの jwc_temp.txt")
                               : std::string("カレントディレクトリの jwc_temp.txt");
  const std::string theirs = win ? sjis("ディレクトリ") : std::string("フォルダー");
  EXPECT_NE(r.out.find(ours), std::string::npos) << e2e::escaped(r.out);
  EXPECT_EQ(r.out.find(theirs), std::string::npos) << e2e::escaped(r.out);
}

}  // namespace
