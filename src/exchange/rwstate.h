// The tables and current values that the header scan fills and the record
// rewrite pass reads (it keeps its own running values from them).
//
// The header lists a scale per layer group and a width, height and spacing
// per text style; "lg" and "cn" tokens select the current ones. The current
// values are copies taken at selection time. Entries the header does not
// give are 0; the saved first "lg" and "ly" tokens are empty until taken.
#pragma once

#include <array>
#include <string>

namespace quornel {

struct rwstate {
  std::array<float, 16> hs{};   // scale of layer groups 0 to 15
  std::array<float, 11> hcw{};  // character width of text styles 1 to 10
  std::array<float, 11> hch{};  // character height (loaded, read by nothing)
  std::array<float, 11> hcd{};  // character spacing of text styles 1 to 10
  int lgi = 0;                  // current layer group
  int cni = 0;                  // current text style
  float hsf = 0, hcwf = 0, hcdf = 0;  // current scale, width and spacing
  std::string lgs, lys;         // the first "lg" and "ly" tokens, whole
  bool lgnon = false, lynon = false;  // lgs, lys have been taken
};

}  // namespace quornel
