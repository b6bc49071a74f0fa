// quornel_gen: writes a synthetic exchange file for the benchmarks.
//
//   quornel_gen realistic|text SIZE OUTFILE [SEED]
//
// SIZE is a byte count with an optional K, M or G suffix (powers of 1000).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exchangegen.h"

namespace {

// Yields exit status 2 for bad arguments, apart from the 1 that file errors give.
int usage() {
  std::fputs("usage: quornel_gen realistic|text SIZE OUTFILE [SEED]\n", stderr);
  return 2;
}

// The suffix must be all that follows the digits: "16M" gives 16000000, "16MB" is refused. `out`
// stays unchanged on failure.
bool parsesize(const char* s, std::uint64_t& out) {
  char* end = nullptr;
  // strtoull reports overflow through errno but never clears it, so a stale value would look like
  // a failure.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || end == s) return false;
  std::string_view suffix(end);
  if (suffix == "K" || suffix == "k") v *= 1000ULL;
  else if (suffix == "M" || suffix == "m") v *= 1000ULL * 1000;
  else if (suffix == "G" || suffix == "g") v *= 1000ULL * 1000 * 1000;
  else if (!suffix.empty()) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using quornel::bench::Mix;
  if (argc < 4 || argc > 5) return usage();
  Mix mix;
  if (std::strcmp(argv[1], "realistic") == 0) mix = Mix::realistic;
  else if (std::strcmp(argv[1], "text") == 0) mix = Mix::textheavy;
  else return usage();
  std::uint64_t size = 0, seed = 1;
  if (!parsesize(argv[2], size)) return usage();
  // The seed takes suffixes too: "2K" is seed 2000.
  if (argc == 5 && !parsesize(argv[4], seed)) return usage();
  // Opened only after every argument has passed, since "wb" empties an existing file.
  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f) {
    std::fprintf(stderr, "quornel_gen: cannot create %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  bool ok = true;
  quornel::bench::generate(mix, size, seed, [&](std::string_view s) {
    // After one short write, later blocks are still generated but skipped.
    ok = ok && std::fwrite(s.data(), 1, s.size(), f) == s.size();
  });
  // fclose comes first so that it runs even after a failed write; its flush can itself fail.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "quornel_gen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
