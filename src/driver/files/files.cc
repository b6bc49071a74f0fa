// The replacement of the exchange file, the same on every platform: the
// order of its steps and checks. The steps themselves are the platform's
// (posix/files.cc, win32/files.cc).
//
// Nothing but this run's own file is ever put in the drawing's place, and
// only while the drawing that the run read still stands there, as it was
// when the run opened it: a file that the host or a person put under the
// exchange file's name meanwhile, or wrote into the drawing itself (a copy
// over it, an append, a truncation), is newer than anything this run could
// write, and stays. Whatever goes wrong after the rewrite, the complete new
// drawing stays under the fallback name, where the message says it is.
#include "driver/files/files.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include "driver/files/worknames.h"
#include "driver/process/interrupt.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {
constexpr char kPrefix[] = ".quornel-";
constexpr std::size_t kDigits = 12;
}  // namespace

// The seed comes from the kernel where it has a call for it: getrandom()
// is cheap, where making a random device asks the processor what it has,
// which a virtual machine answers slowly enough for a small drawing's run
// to notice (bench/README.md, "A small drawing's start-up"). It never
// waits: a kernel whose pool is not yet ready (early in boot) refuses, and
// the random device then serves, one device for both halves of the seed.
std::uint64_t worknameseed() {
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(__linux__)
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits ^ now;
  }
#endif
  std::random_device device;
  const std::uint64_t high = device();
  return (high << 32) ^ device() ^ now;
}

// Each name is the next of a counter from the seed, mixed (SplitMix64):
// a bijection, so that the names of a run never repeat, and where one
// Mersenne Twister filled 312 words of state at the first name, a few
// multiplications.
void privatename(char* out) {
  static std::uint64_t state = worknameseed();
  std::uint64_t z = state += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  std::snprintf(out, kPrivateName, "%s%012llx", kPrefix,
                static_cast<unsigned long long>(z & 0xffffffffffffULL));
}

// Translated when asked for: a run that fails at nothing never loads the
// user's language (translate.h).
const char* WorkFile::what() const { return what_ != nullptr ? what_ : tr("work file"); }

bool isprivatename(const char* name) {
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* digits = name + sizeof kPrefix - 1;
  if (std::strlen(digits) != kDigits) return false;
  for (const char* c = digits; *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  }
  return true;
}

std::uint64_t numberedof(std::string_view entry, std::string_view name) {
  if (entry.size() < name.size() + 4 || entry.substr(0, name.size()) != name ||
      entry.substr(name.size(), 2) != ".~" || entry.back() != '~') {
    return 0;
  }
  const std::string_view digits = entry.substr(name.size() + 2, entry.size() - name.size() - 3);
  if (digits.empty() || digits.size() > 18 || digits[0] == '0') return 0;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

namespace {

// How `path` stands against the drawing as the run opened it and read it:
// kChanged for another file (or none) under the name, kAltered for the
// drawing written to since (`now` then holds what it is now; or opened for
// writing, which only the watch may show), or not read whole. `exact` compares the change time too; after the run's own link
// to it (the backup) that time is the run's, and only a write counts.
Replaced against(const char* path, const InputFile& drawing, bool exact, FileFacts& now) {
  if (!factsat(path, now) || !samefile(now, drawing.facts())) return Replaced::kChanged;
  const bool same = exact ? unchanged(drawing.facts(), now) : unwritten(drawing.facts(), now);
  return drawing.readwhole() && same && !drawing.writtenmeanwhile() ? Replaced::kDone
                                                                     : Replaced::kAltered;
}

}  // namespace

namespace {

// What finish() is given, and what it gave, through settlework().
struct Finish {
  WorkFile* work;
  const char* to;
  const InputFile* drawing;
  const char* backup;
  Replaced how = Replaced::kFailed;
};

}  // namespace

// The drawing is looked at by its name as late as can be: its identity
// (another file under the name), then its facts (the same file, written
// to), and whether the run read exactly what it held. From there to the
// end (finish()) interrupts are held off, so that an interrupt never
// leaves the backup half made.
Replaced WorkFile::replace(const char* to, const InputFile& drawing, const char* fallback,
                           const char* backup) {
  kept_.clear();
  if (!name()) return Replaced::kFailed;  // nowhere to keep it: kept() stays empty
  FileFacts now;
  if (const Replaced how = against(to, drawing, true, now); how != Replaced::kDone) {
    keep(fallback);
    return how;
  }
  Finish steps{this, to, &drawing, backup};
  settlework(finishheld, &steps);
  if (steps.how != Replaced::kDone) {
    keep(fallback);
    return steps.how;
  }
  if (!isnamed(to)) return Replaced::kOverrun;
  removestale(fallback);
  return Replaced::kDone;
}

bool WorkFile::finishheld(void* arg) {
  auto* f = static_cast<Finish*>(arg);
  f->how = f->work->finish(f->to, *f->drawing, f->backup);
  return f->how == Replaced::kDone;
}

// The steps of files.h in their order. A link that fails while `to` no
// longer names the drawing failed because the drawing was replaced: that
// is what is said, not the link's own error.
Replaced WorkFile::finish(const char* to, const InputFile& drawing, const char* backup) {
  FileFacts now = drawing.facts();
  if (backup != nullptr) {
    Replaced how = linkbackup(to, drawing.facts());
    if (how == Replaced::kFailed && !names(to, drawing.facts())) how = Replaced::kChanged;
    if (how != Replaced::kDone) {
      what_ = backup;
      return how == Replaced::kChanged ? how : Replaced::kNoBackup;
    }
    if (how = against(to, drawing, false, now); how != Replaced::kDone) {
      restorebackup(backup, drawing.facts());  // only the private link stands yet: it goes
      return how;
    }
    if (!swapbackup(backup, drawing.facts())) {
      what_ = backup;
      return Replaced::kNoBackup;
    }
    // The swap changed the drawing's status-change time too (Windows
    // counts a new name of a link as a change of the file): the facts the
    // rename checks against are taken once more, again only a write
    // counting.
    if (how = against(to, drawing, false, now); how != Replaced::kDone) {
      restorebackup(backup, drawing.facts());
      return how;
    }
  }
  const Replaced how = settle(to, now);
  if (backup != nullptr) {
    if (how == Replaced::kDone) {
      dropolder();
    } else {
      restorebackup(backup, drawing.facts());
    }
  }
  return how;
}

}  // namespace quornel
