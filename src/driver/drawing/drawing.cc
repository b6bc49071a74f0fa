/*
 * Compares file facts by three tests, each stricter than the one before, and drains an input file.
 */
#include "driver/drawing/drawing.h"

namespace quornel {

bool samefile(const FileFacts& a, const FileFacts& b) {
  return a.volume == b.volume && a.index == b.index;
}

bool unwritten(const FileFacts& then, const FileFacts& now) {
  return samefile(then, now) && then.size == now.size && then.modified == now.modified;
}

bool unchanged(const FileFacts& then, const FileFacts& now) {
  return unwritten(then, now) && then.changed == now.changed;
}

bool InputFile::readtoend() {
  char rest[16384];
  for (long long n; (n = read(rest, sizeof rest)) != 0;) {
    // An error is nonzero too: without this exit, a lasting one would loop forever.
    if (n < 0) return false;
  }
  return true;
}

}  // namespace quornel
