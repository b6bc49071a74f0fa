// The replacement of the exchange file, the same on every platform: the
// order of its steps and checks. The steps themselves are the platform's
// (posix/files.cc, win32/files.cc).
//
// Nothing but this run's own file is ever put in the drawing's place, and
// only while the drawing that the run read still stands there: a file that
// the host or a person put under the exchange file's name meanwhile is
// newer than anything this run could write, and stays. Whatever goes wrong
// after the rewrite, the complete new drawing stays under the fallback
// name, where the message says it is.
#include "driver/files.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "driver/worknames.h"

namespace quornel {

namespace {
constexpr char kPrefix[] = ".quornel-";
constexpr std::size_t kDigits = 12;
}  // namespace

void privatename(char* out) {
  static std::mt19937_64 random{
      (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::snprintf(out, kPrivateName, "%s%012llx", kPrefix,
                static_cast<unsigned long long>(random() & 0xffffffffffffULL));
}

bool isprivatename(const char* name) {
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* digits = name + sizeof kPrefix - 1;
  if (std::strlen(digits) != kDigits) return false;
  for (const char* c = digits; *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  }
  return true;
}

namespace {

// Whether `path` still holds the drawing that the run read: the one check
// that both the backup's link and the replacement rest on, made once,
// right before the first of them. (Linking the file changes its
// link count, and with it its change time: every check of the file's own
// state belongs here, before the link.)
bool stillthedrawing(const char* path, const FileFacts& drawing) { return names(path, drawing); }

}  // namespace

Replaced WorkFile::replace(const char* to, const FileFacts& drawing, const char* fallback,
                           const char* backup) {
  kept_.clear();
  if (!name()) return Replaced::kFailed;  // nowhere to keep it: kept() stays empty
  if (!stillthedrawing(to, drawing)) {
    keep(fallback);
    return Replaced::kChanged;
  }
  if (backup != nullptr) {
    if (const Replaced how = linkbackup(to, drawing, backup); how != Replaced::kDone) {
      what_ = backup;
      keep(fallback);
      return how == Replaced::kChanged ? how : Replaced::kNoBackup;
    }
  }
  if (const Replaced how = settle(to, drawing); how != Replaced::kDone) {
    keep(fallback);
    return how;
  }
  if (!isnamed(to)) return Replaced::kOverrun;
  removestale(fallback);
  return Replaced::kDone;
}

}  // namespace quornel
