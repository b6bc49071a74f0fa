// The tables and current values that the header scan fills and the record
// rewrite pass reads (it keeps its own running values from them).
//
// The header lists a scale per layer group and a width, height and spacing
// per text style; "lg" and "cn" tokens select the current ones. The current
// values are copies taken at selection time. Entries the header does not
// give are 0; the saved first "lg" and "ly" tokens are empty until taken.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quornel {

/// Where a token stands in the input, in bytes of text form (CRs dropped)
/// from its start: for a saved token too long to keep, which is read again
/// from there when it is written.
struct TokenPlace {
  std::uint64_t offset = 0;  // bytes before it
  std::uint64_t size = 0;    // its bytes
};

// The fields are named after the header's tokens ("hs", "hcw", "hch",
// "hcd", "lg", "cn", "ly"), with "f" for the float in force and "i" for an
// index; docs/ARCHITECTURE.md ("The names of the arithmetic") has the
// glossary beside the formulas that read them.
struct rwstate {
  // Widths, heights and spacings are in drawing units before scaling; a
  // scale is a factor.
  std::array<float, 16> hs{};   // scale of layer groups 0 to 15
  std::array<float, 11> hcw{};  // character width of text styles 1 to 10
  std::array<float, 11> hch{};  // character height of text styles 1 to 10. Read by
                                //   nothing (a length takes no height); kept so that
                                //   every table of the header is loaded by one rule
  std::array<float, 11> hcd{};  // character spacing of text styles 1 to 10
  int lgi = 0;                  // current layer group: an index into hs
  int cni = 0;                  // current text style: an index into hcw, hch, hcd.
                                //   Read by nothing after the scan: the record pass
                                //   starts from the values copied below (lgi still
                                //   picks hsf at "cn"); kept as the record of which
                                //   style the header chose
  float hsf = 0, hcwf = 0, hcdf = 0;  // current scale, width and spacing
  std::string lgs, lys;         // the first "lg" and "ly" tokens: whole, or
                                //   the first bytes of a longer one
  TokenPlace lgsat, lysat;      // where lgs and lys stand in the input
  bool lgnon = false, lynon = false;  // lgs, lys have been taken
};

}  // namespace quornel
