// The record section, one record after another: the plain rewrite pass.
//
// Every token of the record section is read and written in order:
// attribute tokens alone on a line ("lg" and "cn" also select the scale,
// width and spacing in force), every text record with the replacement text
// and its anchor shifted by the alignment mode, every other record passed
// through with the rest of its line. The pass never stops on content; it
// stops once its output has failed, and a read error shows in the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/measure.h"
#include "exchange/rwstate.h"
#include "exchange/textio.h"

namespace quornel {

/// The replacement text and its measure, taken once per run.
struct Replacement {
  std::string_view ss;  // the new text of every text record, in bytes
  Textsize size;        // k2 and l2: its byte length and last character's byte width
};

/// What every record of a run is rewritten with.
struct Settings {
  const rwstate& tables;    // the header's tables
  Replacement replacement;
  std::int16_t hii = 0;     // the alignment mode
};

/// The values that records depend on as the pass goes.
struct Values {
  float hsf = 0;   // scale of the layer group in force
  float hcwf = 0;  // character width of the text style in force
  float hcdf = 0;  // character spacing of the text style in force
  float v[4] = {};  // x1f, y1f, x2f, y2f: the numbers of the last text record
};

/// Bits for the values that a record sets.
enum : unsigned {
  kSetsScale = 1u << 0,  // hsf
  kSetsStyle = 1u << 1,  // hcwf and hcdf
  kSetsNumber = 1u << 2,  // v[0]; v[i] is kSetsNumber << i
  kSetsAll = (kSetsNumber << 4) - 1,
};

/// What one record did: which values it set and, for a text record, its
/// token, the old text's measure and where its line stands in the output.
struct RecordDone {
  unsigned sets = 0;
  bool text = false;
  char tok[2] = {};
  Textsize old;
  std::uint64_t from = 0, to = 0;  // output offsets of the line, from written()
};

/// Told of every record the pass has rewritten, right after it.
class RecordHook {
 public:
  virtual void done(const RecordDone& record) = 0;

 protected:
  ~RecordHook() = default;
};

/// Copies the header line by line, unchanged, up to and without the line
/// "#" (or to the end of the input).
void copyheader(TextReader& in, TextWriter& out);

/// The pass over records from `in` to `out`.
class RecordPass {
 public:
  RecordPass(TextReader& in, TextWriter& out, const Settings& settings)
      : in_(in), out_(out), settings_(settings), lengths_(settings.replacement.size, settings.hii) {}

  /// The values in force; set them before the first record.
  Values values;
  /// Told of each record from now on; none when null.
  RecordHook* hook = nullptr;

  TextReader& in() { return in_; }
  TextWriter& out() { return out_; }
  const Settings& settings() const { return settings_; }

  /// Skips white space and gives the input offset of the next token (or
  /// of the end of the input).
  std::uint64_t nextrecord();
  /// Reads the next token and rewrites the record it starts. Returns false
  /// at the end of the input.
  bool record();
  /// Rewrites records up to the first token that starts at or after the
  /// input offset `offset`, to the end of the input, or until the output
  /// fails. Gives the offset where it stopped: that token's start, or the end.
  std::uint64_t until(std::uint64_t offset);
  /// Writes a text record with token `tok`, the old text's measure `old`
  /// and the values `c`.
  void writetext(const char (&tok)[2], const Values& c, Textsize old);

 private:
  void rewriterecord(std::string_view tok);
  void rewritetext();

  TextReader& in_;
  TextWriter& out_;
  const Settings settings_;
  RecordDone done_;        // what the record being rewritten did
  std::string tok_;        // a token that did not lie whole in the buffer
  std::string scratch_;     // number text, bounded
  TextLengths lengths_;    // of old texts and the replacement, while they stay
};

}  // namespace quornel
