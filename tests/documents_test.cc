// The man pages (English and Japanese) and README.md name every option
// and environment variable of the table that the help is made from, and
// none that it lacks: the sections "OPTIONS" and "ENVIRONMENT" of a man
// page (one ".TP" entry each, its names on the line after), and the
// tables under "## Options" and "## Environment" of the README (the names
// in backquotes in a row's first cell).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run/settings.h"

namespace quornel {
namespace {

using Names = std::set<std::string>;

std::string readsource(const std::string& path) {
  std::ifstream in(std::string(QUORNEL_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> linesof(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A name as the table holds it: the word an option takes is cut off
// ("/s<text>" is "/s", "--backup=CONTROL" is "--backup=").
std::string bare(std::string name) {
  if (const std::size_t lt = name.find('<'); lt != std::string::npos) name.resize(lt);
  if (const std::size_t eq = name.find('='); eq != std::string::npos) name.resize(eq + 1);
  return name;
}

Names tablenames(Setting::Kind kind) {
  Names names;
  for (const Setting& s : settings()) {
    if (s.kind != kind) continue;
    for (std::string_view name : namesof(s)) names.emplace(name);
  }
  return names;
}

// The words of a roff line such as `.BR \-n ", " \-\-dry\-run`: the macro
// and its arguments, a quoted one whole, with roff's escaped hyphens
// plain.
std::vector<std::string> roffwords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inword = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted, inword = true;
    } else if (c == ' ' && !quoted) {
      if (inword) words.push_back(word);
      word.clear(), inword = false;
    } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      word += '-', ++i, inword = true;
    } else {
      word += c, inword = true;
    }
  }
  if (inword) words.push_back(word);
  return words;
}

// The names of the entries of the man page section `title`. A name line
// is bold names, with roman commas between them (.BR) or an italic
// word after them (.BI: "/s text").
Names mannames(const std::string& page, std::string_view title) {
  Names names;
  const std::vector<std::string> lines = linesof(page);
  bool in = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) in = lines[i].substr(4) == title;
    if (!in || lines[i] != ".TP" || i + 1 == lines.size()) continue;
    const std::vector<std::string> words = roffwords(lines[i + 1]);
    if (words.empty() || words[0].rfind(".B", 0) != 0) continue;
    const bool alternate = words[0] != ".B";
    for (std::size_t w = 1; w < words.size(); w += alternate ? 2 : 1) names.insert(bare(words[w]));
  }
  return names;
}

// The names in the first cells of the rows of the README's table under
// the heading `title`.
Names readmenames(const std::string& readme, std::string_view title) {
  Names names;
  bool in = false;
  for (const std::string& line : linesof(readme)) {
    if (line.rfind("## ", 0) == 0) in = line == title;
    if (!in || line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(1, line.find(" |", 1));
    for (std::size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
      const std::size_t end = cell.find('`', at + 1);
      if (end == std::string::npos) break;
      names.insert(bare(cell.substr(at + 1, end - at - 1)));
      at = end;
    }
  }
  return names;
}

// Every name of `table` in `document` and no other.
void expectsame(const Names& table, const Names& document, std::string_view where) {
  for (const std::string& name : table) {
    EXPECT_TRUE(document.count(name)) << where << " lacks " << name;
  }
  for (const std::string& name : document) {
    EXPECT_TRUE(table.count(name)) << where << " names " << name << ", which the table lacks";
  }
}

TEST(Documents, TheManPagesNameTheOptionsAndVariablesOfTheTable) {
  const std::string english = readsource("man/quornel.1.in");
  const std::string japanese = readsource("man/ja/man1/quornel.1.in");
  const Names options = tablenames(Setting::Kind::kOption);
  const Names variables = tablenames(Setting::Kind::kVariable);
  expectsame(options, mannames(english, "OPTIONS"), "man/quornel.1.in OPTIONS");
  expectsame(variables, mannames(english, "ENVIRONMENT"), "man/quornel.1.in ENVIRONMENT");
  expectsame(options, mannames(japanese, "オプション"),
             "man/ja/man1/quornel.1.in オプション");
  expectsame(variables, mannames(japanese, "環境変数"),
             "man/ja/man1/quornel.1.in 環境変数");
}

TEST(Documents, TheReadmeNamesTheOptionsAndVariablesOfTheTable) {
  const std::string readme = readsource("README.md");
  expectsame(tablenames(Setting::Kind::kOption), readmenames(readme, "## Options"),
             "README.md Options");
  expectsame(tablenames(Setting::Kind::kVariable), readmenames(readme, "## Environment"),
             "README.md Environment");
}

// The readers see what the documents hold: a reader that found nothing
// would pass any table.
TEST(Documents, TheReadersFindTheNamesAsTheDocumentsWriteThem) {
  const std::string page =
      ".SH OPTIONS\n.TP\n.BI /s text\nx\n.TP\n.BR \\-n \", \" \\-\\-dry\\-run\n.TP\n"
      ".BI \\-\\-backup= CONTROL\n.SH ENVIRONMENT\n.TP\n.B QUORNEL_WAIT\n";
  EXPECT_EQ(mannames(page, "OPTIONS"), (Names{"/s", "-n", "--dry-run", "--backup="}));
  EXPECT_EQ(mannames(page, "ENVIRONMENT"), (Names{"QUORNEL_WAIT"}));
  const std::string readme =
      "## Options\n\n| Option | Meaning |\n|---|---|\n| `/s<text>` | the `/h` text |\n"
      "| `/?`, `--help` | help |\n## Other\n| `-x` | no |\n";
  EXPECT_EQ(readmenames(readme, "## Options"), (Names{"/s", "/?", "--help"}));
}

}  // namespace
}  // namespace quornel
