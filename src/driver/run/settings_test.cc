#include "driver/run/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run/options.h"

namespace quornel {
namespace {

// `name` as a word of `text`: after a blank, and not the start of a
// longer name ("-b" in "-b," but not in "--backup").
bool namedin(std::string_view text, std::string_view name) {
  auto inname = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  };
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    const bool starts = at > 0 && text[at - 1] == ' ';
    const bool ends = name.back() == '=' || end == text.size() || !inname(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

TEST(Settings, TheHelpLinesNameEverySettingTheyDescribe) {
  for (const Setting& s : settings()) {
    if (s.help == nullptr) continue;
    for (std::string_view name : namesof(s)) {
      EXPECT_TRUE(namedin(s.help, name)) << name << " in\n" << s.help;
    }
  }
}

// The help is a table of two columns: the names from column 2, their
// text from column 18 (options) or 19 (variables), on the line of the
// names or, where they are longer, from the next line; no line wider than
// a terminal of 80 columns.
TEST(Settings, TheHelpLinesKeepTheColumns) {
  for (const Setting& s : settings()) {
    if (s.help == nullptr) continue;
    const std::size_t column = s.kind == Setting::Kind::kOption ? 18 : 19;
    std::string_view rest = s.help;
    ASSERT_EQ(rest.back(), '\n') << s.help;
    for (bool first = true; !rest.empty(); first = false) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(line.size() + 1);
      EXPECT_LE(line.size(), 80u) << line;
      const std::size_t text = line.find_first_not_of(' ', first ? line.find("  ", 2) : 0);
      if (first) {
        EXPECT_EQ(line.substr(0, 2), "  ") << line;
        EXPECT_NE(line[2], ' ') << line;
        EXPECT_GE(text, column) << line;
        EXPECT_TRUE(text == column || line.find("  ", 2) + 2 == text) << line;
      } else {
        EXPECT_EQ(text, column) << line;
      }
    }
  }
}

// Every option in the table is one the command line knows: none is
// taken for a mistake (a usage error for "-", a warning for "/").
TEST(Settings, EveryOptionIsOneTheCommandLineKnows) {
  for (const Setting& s : settings()) {
    if (s.kind != Setting::Kind::kOption) continue;
    for (std::string_view name : namesof(s)) {
      std::string arg(name);
      if (arg.back() == '=') arg += "simple";
      const char* argv[] = {"quornel", arg.c_str(), "/sA"};
      const Options o = parseoptions(3, argv);
      EXPECT_EQ(o.unknown, "") << arg;
      for (const std::string& w : o.warnings) {
        EXPECT_EQ(w.find("no option"), std::string::npos) << w;
      }
    }
  }
}

TEST(Settings, TheHelpOfAKindHoldsItsSettingsInTheirOrder) {
  const std::string variables = settingshelp(Setting::Kind::kVariable, true);
  const std::string options = settingshelp(Setting::Kind::kOption, true);
  std::size_t at = 0;
  for (const Setting& s : settings()) {
    if (s.kind != Setting::Kind::kVariable || s.help == nullptr) continue;
    const std::size_t found = variables.find(s.help);
    ASSERT_NE(found, std::string::npos) << s.help;
    EXPECT_GE(found, at) << s.help;
    at = found;
    EXPECT_EQ(options.find(s.help), std::string::npos) << s.help;
    if (s.localeonly) {
      EXPECT_EQ(settingshelp(Setting::Kind::kVariable, false).find(s.help), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quornel
