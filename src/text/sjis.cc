#include "text/sjis.h"

namespace quornel {

std::string_view mid(std::string_view ss, long long a, long long b) {
  const long long n = static_cast<long long>(ss.size());
  if (a + b - 1 > n) b = n - a + 1;  // cut at the end of the source
  if (a < 1 || a > n || b < 1 || b > n) return {};
  return ss.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b));
}

namespace {

// One step of the classifier. `inpair` is set while a lead byte waits for
// its trail byte. Returns false when the byte breaks a pair.
enum class Step { single, lead, trail, broken };

inline Step classify(unsigned char c, bool& inpair) {
  if (inpair) {
    inpair = false;
    return istrailbyte(c) ? Step::trail : Step::broken;
  }
  if (isleadbyte(c)) {
    inpair = true;
    return Step::lead;
  }
  return Step::single;
}

}  // namespace

long long jstrlen(std::string_view s) {
  long long count = 0;
  bool inpair = false;
  for (unsigned char c : s) {
    switch (classify(c, inpair)) {
      case Step::single:
      case Step::trail: ++count; break;
      case Step::lead: break;
      case Step::broken: return count;
    }
  }
  return count;  // a lead byte cut off by the end adds nothing
}

std::size_t jstradv(std::string_view s, long long n) {
  std::size_t pos = 0;
  long long passed = 0;
  bool inpair = false;
  for (;;) {
    if (n >= 0 && passed >= n) return pos;
    if (pos == s.size()) return inpair ? pos - 1 : pos;  // stop on a cut-off lead
    switch (classify(static_cast<unsigned char>(s[pos++]), inpair)) {
      case Step::single:
      case Step::trail: ++passed; break;
      case Step::lead: break;
      case Step::broken: return pos;  // just after the byte that broke the pair
    }
  }
}

}  // namespace quornel
