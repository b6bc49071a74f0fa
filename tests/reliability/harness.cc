/*
 * Starts the built quornel on a drawing in a given directory and gathers how the run ended, and
 * also generates such drawings. There are two ways to run it: runquornel measures peak memory or
 * kills the run part way, while launch and run keep standard error apart and set an alarm. The
 * function through builds on run to get a reference result. Trouble in the harness itself is
 * thrown as an exception, so it can't pass for a result of quornel.
 */
#include "harness.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace reliability {

namespace fs = std::filesystem;

namespace {

// Reads errno, so call it straight after the call that failed, before anything else can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void emptydir(const std::string& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::uint64_t freebytes(const std::string& path) {
  struct statvfs s;
  if (statvfs(path.c_str(), &s) != 0) fail("statvfs " + path);
  // The block count is in units of f_frsize; widening it first keeps the product from overflowing
  // where the fields are 32 bits.
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

Result runquornel(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  std::optional<std::chrono::nanoseconds> killafter) {
  // A run that is to be killed is started directly, so that the signal
  // reaches quornel; every other run through "peak", which reports on
  // descriptor 3 how quornel ended and its peak memory alone.
  quornel::testing::Launch what;
  if (!killafter) what.argv.emplace_back(QUORNEL_PEAK);
  what.argv.emplace_back(QUORNEL_EXE);
  what.argv.insert(what.argv.end(), args.begin(), args.end());
  what.dir = dir;
  what.env = env;
  what.killafter = killafter;
  what.takereport = !killafter;
  quornel::testing::Outcome ran = quornel::testing::runprocess(what);

  Result r;
  r.out = std::move(ran.out);
  r.elapsed = ran.elapsed;
  // A run with a kill time has no report: its status comes from the process itself and maxrsskb
  // stays 0. Otherwise the report supplies all three numbers: "0 0 5120" means exit status 0, no
  // signal and 5120 KiB.
  if (killafter) {
    r.exitcode = ran.exitcode;
    r.signal = ran.signal;
  } else if (std::sscanf(ran.report.c_str(), "%d %d %ld", &r.exitcode, &r.signal,
                         &r.maxrsskb) != 3) {
    throw std::runtime_error("no report from " QUORNEL_PEAK);
  }
  return r;
}

quornel::testing::Launch launch(const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  quornel::testing::Launch l;
  l.argv = {QUORNEL_EXE};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.dir = dir;
  l.env = env;
  l.takeerr = true;
  l.alarmseconds = 120;  // a hang ends, and shows as SIGALRM
  return l;
}

quornel::testing::Outcome run(const std::string& dir, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  return quornel::testing::runprocess(launch(dir, args, env));
}

std::string through(const std::string& input, const std::vector<std::string>& args) {
  TempDir ref;
  writefile(ref / "jwc_temp.txt", input);
  const quornel::testing::Outcome e = run(ref.path(), args);
  if (e.exitcode != 0) throw std::runtime_error("reference run failed: " + e.err);
  return readfile(ref / "jwc_temp.txt").value();
}

// Whole lines are added until the size is reached, so the result can run past `bytes` by part of a
// line, and a tiny `bytes` still gives the full header.
std::string sampledrawing(std::size_t bytes, std::uint64_t seed) {
  std::string d =
      "hs 1 1 2 0.5 1 1 1 1 1 1 1 1 1 1 1 10\r\n"
      "hcw 4 4 3 2.5 5 6 7 8 9 10\r\n"
      "hch 4 4 3 2.5 5 6 7 8 9 10\r\n"
      "hcd 2 2 1 0.5 1 1 1 1 1 1\r\n"
      "lg0\r\nly1\r\ncn1\r\n#\r\n";
  std::uint64_t x = seed;
  char line[160];
  while (d.size() < bytes) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;  // a plain LCG
    // Keeps the top 31 bits, since the low bits of such a generator repeat quickly. With v = 10,
    // 10 % 8 picks case 2, which writes: ch 10.5 10 18 0 "TEXT 10.
    unsigned v = static_cast<unsigned>(x >> 33);
    switch (v % 8) {
      case 0: std::snprintf(line, sizeof line, "lg%X\r\n", v % 16); break;
      case 1: std::snprintf(line, sizeof line, "cn%u\r\n", 1 + v % 10); break;
      case 2:
        std::snprintf(line, sizeof line, "ch %u.5 %u %u 0 \"TEXT %u\r\n", v % 1000, v % 777,
                      8 + v % 50, v);
        break;
      case 3:
        // The last character's second byte is 0x5C, an ASCII backslash, which tests that
        // double-byte text is kept whole.
        std::snprintf(line, sizeof line, "cv -%u 2.25e1 0 %u \"\x82\xa0\x82\xa2\x83\x5c\r\n",
                      v % 300, 1 + v % 9);
        break;
      case 4: std::snprintf(line, sizeof line, "pl 1 2 3 4 %u 6\r\n", v); break;
      case 5: std::snprintf(line, sizeof line, "ci 10 20 %u\r\n", v % 99); break;
      case 6: std::snprintf(line, sizeof line, "ly%u\r\n", v % 8); break;
      default: std::snprintf(line, sizeof line, "-12.5 30 40 %u\r\n", v % 1000); break;
    }
    d += line;
  }
  return d;
}

}  // namespace reliability
