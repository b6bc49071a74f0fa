#include "exchange/measure.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "text/sjis.h"

namespace quornel {

// The lengths must come out bit for bit as the host computed them, on an
// x87 with its 64-bit mantissa. Build where long double is that type.
static_assert(std::numeric_limits<long double>::digits == 64,
              "Quornel needs long double to be the x87 80-bit extended type");

namespace {
using extended = long double;

using measuredetail::single;
}  // namespace

Textsize measurereplacement(std::string_view ss) {
  return {static_cast<long long>(ss.size()), jlasttail(ss, 1)};
}

Textsize measureold(std::string_view r) {
  // R is blank, quote, text, "\n": 3 bytes that are not the text. Its last
  // character is "\n", so the tail after count - 2 characters holds the
  // text's last character and the line end.
  return {static_cast<long long>(r.size()) - 3, jlasttail(r, 2) - 1};
}

Textsize measureold(const JTailWalk& walk) {
  return {static_cast<long long>(walk.bytes()) - 3, walk.lasttail(2) - 1};
}

float textlength(Textsize t, float hcwf, float hcdf, float hsf) {
  extended s = (extended{hcwf} + hcdf) / 2.0;
  s = s * static_cast<extended>(t.bytes);
  extended u = extended{hcdf} / 2.0;
  u = u * static_cast<extended>(t.lastcharbytes);
  return single((s - u) * hsf);
}

TextLengths::Lengths TextLengths::computed(Textsize old, float hcwf, float hcdf, float hsf) {
  const std::uint32_t now[3] = {std::bit_cast<std::uint32_t>(hcwf),
                                std::bit_cast<std::uint32_t>(hcdf),
                                std::bit_cast<std::uint32_t>(hsf)};
  if (generation_ == 0 || !std::equal(now, now + 3, for_)) {
    std::copy(now, now + 3, for_);
    ch2f_ = textlength(replacement_, hcwf, hcdf, hsf);
    if (++generation_ == 0) {  // after 2^32 changes: start again
      for (Entry& e : entries_) e = {};
      generation_ = 1;
    }
  }
  if (old.bytes < 0 || old.bytes >= kBytes || old.lastcharbytes < 0 ||
      old.lastcharbytes >= kWidths) {
    const float ch1f = textlength(old, hcwf, hcdf, hsf);
    return {ch1f, ch2f_, shiftfactor(ch1f, ch2f_, hii_)};
  }
  Entry& e = entries_[old.bytes * kWidths + old.lastcharbytes];
  if (e.generation != generation_) {
    const float ch1f = textlength(old, hcwf, hcdf, hsf);
    e = {generation_, ch1f, shiftfactor(ch1f, ch2f_, hii_)};
  }
  return {e.length, ch2f_, e.factor};
}

Shiftfactor shiftfactor(float ch1f, float ch2f, std::int16_t hii) {
  if ((hii != 1 && hii != 2) || ch1f == 0) return {};
  extended q = (extended{ch1f} - ch2f) / ch1f;
  return {single(hii == 1 ? q / 2.0 : q), true};
}

Shift anchorshift(float ch1f, float ch2f, float x2f, float y2f, std::int16_t hii) {
  return anchorshift(shiftfactor(ch1f, ch2f, hii), x2f, y2f);
}

}  // namespace quornel
