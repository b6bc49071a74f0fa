// Test helpers for record sections: CR LF lines as the host writes them,
// a header with tables that make every value matter, and a generator of
// mixed record sections that keep the parallel layer's joins busy, and the
// pieces the tests of the threaded passes build their drawings from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace quornel::testing {

/// `s` with each "\n" written as CR LF, as the host does and as the output
/// must be.
inline std::string crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// Group 0 has scale 1 and group 1 scale 0; style 1 is width 4, spacing 2,
/// style 2 width 6, spacing 0. The header leaves group 0, style 1 current.
/// "\n" stands for CR LF.
constexpr std::string_view kHeader =
    "hs 1 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
    "hcw 4 6 4 4 4 4 4 4 4 4\n"
    "hcd 2 0 2 2 2 2 2 2 2 2\n"
    "lg0\nly1\ncn1\n#\n";

/// The pieces that mixedrecords() strings together: texts before and after
/// layer-group and style changes, texts whose numbers run over several
/// lines or fail, blank lines, CRs in odd places and lines without their
/// CR, tokens that are no text record though they look like one.
constexpr const char* kRecordPieces[] = {
    " 1.5 -2.25 3 4\n", "ch 10 20 8 0 \"ABC\n", "cv 7 8 3 4 \"\x82\xA0\x82\xA2\n",
    "ch 1\n2\n\n3\n 4 \"two lines\n", "ct 5 x 7 8 \"fails\n", "cr 1 2\n", "lg1\n", "lg0\n",
    "lgZ\n", "cn2\n", "cn1\n", "cn99\n", "\n\n", "   \n", "ly3 lt1 lc2 pn1\n",
    "ci 450 2505.4 -911.59\n", "co 1e3 -2E-2 .5 5. \"exp\n", "cp\n1 2 3 4 \"p\n",
    "pt 1\r2\n", "x\r\r\n", "cs 0 0 0 0 \"\n", "ch -0 0 1e40 -1e-50 \"range\n",
    "lg10\ncn0\ncn\ncn11\n", "-12.5 30 40 50\n", "ch1 1 2 3 4 \"x\n", "   pt   1  2 \n",
    "x123456789012345678901234567890 y\n", "a\x81\x40" "b c\n"};

/// A record section of at least `size` bytes of kRecordPieces and, now and
/// then, a line longer than a small block. Made from `seed`: the same
/// every run.
inline std::string mixedrecords(std::size_t size, std::uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  std::string out;
  while (out.size() < size) {
    const std::uint32_t r = next();
    if (r % 97 == 0) {
      out += "z " + std::string(200 + r % 300, 'q') + "\n";
    } else {
      out += kRecordPieces[r % std::size(kRecordPieces)];
    }
  }
  return out;
}

/// `s` `times` times over.
inline std::string repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

/// A text record whose numbers stand on three long lines (104, 102 and 7
/// bytes), so that cuts and look-aheads fall inside it.
inline std::string threelines() {
  const std::string blanks(100, ' ');
  return "ch" + blanks + "1\n" + blanks + "2\n3 4 \"A\n";
}

/// Texts after every group and style change, the changes indented, which a
/// look for switches at line starts does not take for switches: a stretch
/// or chunk that starts after one it does not see guesses wrong.
inline std::string indentedchanges() {
  const std::string texts = repeat("ch 1 2 8 0 \"ABC\n", 30);
  return repeat(" lg1\n" + texts + "  cn2\n" + texts + " lg0\n" + texts + " cn1\n" + texts, 10);
}

/// The longest replacement there is: its lines are far longer than the
/// records they replace.
inline const std::string kLongReplacement(256, 'W');

}  // namespace quornel::testing
