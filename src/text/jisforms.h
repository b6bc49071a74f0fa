// The characters whose Shift-JIS form the common conversion tables give
// differently. JIS X 0208 names a character such as 〜 (row 1, cell 33;
// 0x81 0x60 in Shift-JIS) by its shape; one table reads it as WAVE DASH
// (U+301C), Microsoft's code page 932 as FULLWIDTH TILDE (U+FF5E), and
// each table then has no form for the other one. The same holds for ‖, −,
// ¢, £, ¬ and ―, and for the yen sign and the overline of JIS X 0201,
// which Shift-JIS keeps as the single bytes 0x5C and 0x7E. A text typed on
// one system would so give other bytes, or "?", on another.
//
// Here each of those characters has the one form a drawing gets on every
// platform: the form its shape has in Shift-JIS, which the host (a Windows
// program, code page 932) shows as that shape. The yen sign and the
// overline are narrow characters and keep one byte: the host measures a
// text by its bytes.
#pragma once

#include <string_view>

namespace quornel {

/// One character of the table and its Shift-JIS bytes.
struct JisForm {
  char32_t character;
  std::string_view sjis;
};

/// The table, in pairs of the same form: for a two-byte form, the reading
/// of the JIS tables (SHIFT_JIS, EUC-JP) first, then code page 932's.
inline constexpr JisForm kJisForms[] = {
    {0x301C, "\x81\x60"}, {0xFF5E, "\x81\x60"},  // WAVE DASH, FULLWIDTH TILDE
    {0x2016, "\x81\x61"}, {0x2225, "\x81\x61"},  // DOUBLE VERTICAL LINE, PARALLEL TO
    {0x2212, "\x81\x7C"}, {0xFF0D, "\x81\x7C"},  // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {0x00A2, "\x81\x91"}, {0xFFE0, "\x81\x91"},  // CENT SIGN, FULLWIDTH CENT SIGN
    {0x00A3, "\x81\x92"}, {0xFFE1, "\x81\x92"},  // POUND SIGN, FULLWIDTH POUND SIGN
    {0x00AC, "\x81\xCA"}, {0xFFE2, "\x81\xCA"},  // NOT SIGN, FULLWIDTH NOT SIGN
    {0x2015, "\x81\x5C"}, {0x2014, "\x81\x5C"},  // HORIZONTAL BAR, EM DASH
    {0x00A5, "\x5C"},     {0x203E, "\x7E"},      // YEN SIGN, OVERLINE: JIS X 0201's
};

/// The Shift-JIS form of `c` where the table has it, else "".
constexpr std::string_view jisform(char32_t c) {
  for (const JisForm& f : kJisForms) {
    if (f.character == c) return f.sjis;
  }
  return {};
}

/// The characters the two-byte Shift-JIS `sjis` stands for where the
/// table has it, the JIS tables' reading first, for a terminal whose
/// encoding may have only one of them; 0 for none. One-byte forms are
/// ASCII and stay so: they are not read back.
struct JisReadings {
  char32_t first = 0, second = 0;
};
constexpr JisReadings jisreadings(std::string_view sjis) {
  JisReadings r;
  if (sjis.size() != 2) return r;
  for (const JisForm& f : kJisForms) {
    if (f.sjis != sjis) continue;
    (r.first == 0 ? r.first : r.second) = f.character;
  }
  return r;
}

}  // namespace quornel
