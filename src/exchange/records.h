// The record section, one record after another: the plain rewrite pass.
//
// Every token of the record section is read and written in order:
// attribute tokens alone on a line ("lg" and "cn" also select the scale,
// width and spacing in force), every text record with the replacement text
// and its anchor shifted by the alignment mode, every other record passed
// through with the rest of its line. The pass never stops on content; it
// stops once its output has failed, and a read error shows in the reader.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "exchange/format.h"
#include "exchange/measure.h"
#include "exchange/rwstate.h"

namespace quornel {

/// The replacement text, its measure and its line, made once per run.
struct Replacement {
  Replacement() = default;
  /// `text` must outlive the replacement (and its copies).
  Replacement(std::string_view text, Textsize size) : text(text), size(size), line(text) {}

  std::string_view text;  // the new text of every text record, in bytes
  Textsize size;          // k2 and l2: its byte length and last character's byte width
  TextLine line;          // how every rewritten text record's line ends
};

/// What every record of a run is rewritten with.
struct Settings {
  const rwstate& tables;    // the header's tables
  Replacement replacement;
  std::int16_t mode = 0;    // the alignment mode
};

/// The values that records depend on as the pass goes, and which of them
/// records have set. Only the setters change a value, and each marks what
/// it set, so a record kind cannot set a value without saying so; a value
/// set to what it already was counts as set. The plain pass never reads
/// the mask: it is for the parallel layer, whose stretches start from
/// guessed values and must know which ones their own records replaced.
class Values {
 public:
  /// The bits of setbits(): one per value, or pair of values, set together.
  enum : unsigned {
    kScale = 1u << 0,   // hsf, at an "lg" token
    kStyle = 1u << 1,   // hcwf and hcdf, at a "cn" token
    kNumber = 1u << 2,  // v(0); v(i) is kNumber << i, at a text record
    kAll = (kNumber << 4) - 1,
  };

  Values() = default;
  /// The scale, width and spacing in force and numbers 0, none of them set.
  Values(float hsf, float hcwf, float hcdf) : hsf_(hsf), hcwf_(hcwf), hcdf_(hcdf) {}

  float hsf() const { return hsf_; }    // scale of the layer group in force
  float hcwf() const { return hcwf_; }  // character width of the text style in force
  float hcdf() const { return hcdf_; }  // character spacing of the text style in force
  /// x1f, y1f, x2f, y2f for i = 0 to 3: the numbers of the last text record.
  float v(int i) const { return v_[i]; }

  void setscale(float hsf) {
    hsf_ = hsf;
    set_ |= kScale;
  }
  void setstyle(float hcwf, float hcdf) {
    hcwf_ = hcwf, hcdf_ = hcdf;
    set_ |= kStyle;
  }
  /// Sets v(0) to v(n - 1) with `read`, which is given where the four
  /// numbers are kept, stores the first n of them and gives n (0 to 4);
  /// the numbers after them stay.
  template <class Read>
  void setnumbers(Read read) {
    const int n = read(v_);
    set_ |= (kNumber << n) - kNumber;  // the bits of v(0) to v(n - 1)
  }

  /// The bits of the values set since construction or forgetset().
  unsigned setbits() const { return set_; }
  /// Keeps the values and forgets that any was set.
  void forgetset() { set_ = 0; }
  /// Takes the values that `later` (the values further on) set, and the
  /// bits that say so.
  void take(const Values& later);
  /// Whether the values are the same bit for bit, whatever was set.
  bool samevalues(const Values& o) const;
  /// Whether taking `later` would leave these values bit for bit as
  /// `later` holds them: take(later) and then samevalues(later), without
  /// the copy. Each value that `later` did not set must be the same here.
  /// The join asks this of every text line that a stretch wrote with
  /// guessed values, so it is one pass over the bits with no branch.
  bool agrees(const Values& later) const { return sameon(later, ~later.set_); }
  /// Whether the values that `which` marks (bits of setbits()) are the same
  /// here and in `o`, bit for bit.
  bool sameon(const Values& o, unsigned which) const {
    const auto mine = bits(), theirs = o.bits();
    // The bit of setbits() that stands for each value.
    constexpr unsigned kBit[] = {kScale, kStyle, kStyle, kNumber, kNumber << 1, kNumber << 2,
                                 kNumber << 3};
    std::uint32_t differ = 0;
    for (int i = 0; i < 7; ++i) {
      const std::uint32_t counts = 0u - static_cast<std::uint32_t>((which & kBit[i]) != 0);
      differ |= (mine[i] ^ theirs[i]) & counts;
    }
    return differ == 0;
  }

 private:
  /// The bits of hsf, hcwf, hcdf and v(0) to v(3), in that order.
  std::array<std::uint32_t, 7> bits() const {
    return {std::bit_cast<std::uint32_t>(hsf_),  std::bit_cast<std::uint32_t>(hcwf_),
            std::bit_cast<std::uint32_t>(hcdf_), std::bit_cast<std::uint32_t>(v_[0]),
            std::bit_cast<std::uint32_t>(v_[1]), std::bit_cast<std::uint32_t>(v_[2]),
            std::bit_cast<std::uint32_t>(v_[3])};
  }

  float hsf_ = 0, hcwf_ = 0, hcdf_ = 0;
  float v_[4] = {};
  unsigned set_ = 0;
};

/// What one record was: for a text record, its token, the old text's
/// measure and where its line stands in the output. (What it set shows in
/// the pass's values.)
struct RecordDone {
  bool text = false;
  char tok[2] = {};
  Textsize old;
  std::uint64_t from = 0, to = 0;  // output offsets of the line, from written()
};

/// Told of every record the pass has rewritten, right after it.
class RecordHook {
 public:
  virtual void done(const RecordDone& record) = 0;
  /// Told of a text record's old text before the pass reads it: `in`
  /// stands at the start of the rest of its line after the numbers. A
  /// dry run's report looks at the text there; the pass reads on from
  /// where the hook leaves the reader, so it may look but not consume.
  virtual void oldtext(TextReader& in) { (void)in; }

 protected:
  ~RecordHook() = default;
};

/// Copies the header line by line, unchanged, up to and without the line
/// "#" (or to the end of the input).
void copyheader(TextReader& in, TextWriter& out);

/// The pass over records from `in` to `out`.
class RecordPass {
 public:
  /// Starts with the values the header leaves in force: its scale, width
  /// and spacing, and numbers 0.
  RecordPass(TextReader& in, TextWriter& out, const Settings& settings)
      : values(settings.tables.hsf, settings.tables.hcwf, settings.tables.hcdf),
        in_(in),
        out_(out),
        settings_(settings),
        lengths_(settings.replacement.size, settings.mode),
        line_(settings.replacement.line),
        textroom_(textlineroom(kKindBytes, line_)) {}

  /// The values in force: a stretch of the parallel layer sets its guess
  /// before the first record.
  Values values;
  /// Told of each record from now on; none when null.
  RecordHook* hook = nullptr;
  /// The text records this pass has rewritten (the parallel layer adds
  /// those of the stretches whose output it takes): what a run reports.
  std::uint64_t texts = 0;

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
  void recordfrom(Record kind, std::string_view tok);  // record() after its token `tok`
  void bykind(Record kind, std::string_view tok);  // the record that token `tok` of `kind` starts
  template <bool kBounded>  // false: `offset` is UINT64_MAX
  void shortrecords(std::uint64_t offset);  // records of short tokens, lines in one step
                                            // (records_sse2.cc)
  void textrecord();                  // a text record, after its token
  void flushtexts();                  // writes the text records held back, in order

  TextReader& in_;
  TextWriter& out_;
  const Settings settings_;
  RecordDone done_;        // what the record being rewritten did
  std::string tok_;        // a token that did not lie whole in the buffer
  std::string scratch_;     // number text, bounded
  TextLengths lengths_;    // of old texts and the replacement, while they stay
  TextLine line_;          // how every rewritten text record's line ends
  // Inside until() without a hook, a run of text records is read first and
  // their lines written after, kBatch at most at a time, before any other
  // output and before until() returns: the printing of one record's line,
  // a long chain of dependent steps, then overlaps the next one's instead
  // of waiting behind that record's reading and measuring. A record is held
  // back only while the output buffer has room for the lines of all that
  // are held, at the most each can take: none of them could then have
  // flushed the output, so that every flush, and every failure of one,
  // comes at the record where it would without them, and the pass stops
  // where it would.
  struct Held {
    char tok[2];
    Textsize old;
    Values values;
  };
  static constexpr int kBatch = 16;
  const std::size_t textroom_;  // the most a text record's line takes in the buffer
  bool batching_ = false;
  int held_ = 0;
  std::size_t reserved_ = 0;    // held_ * textroom_
  Held batch_[kBatch];
};

}  // namespace quornel
