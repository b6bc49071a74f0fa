// The replacement of the exchange file, the same on every platform: the
// order of its steps and checks. The steps themselves are the platform's
// (files_posix.cc, files_win32.cc).
//
// Nothing but this run's own file is ever put in the drawing's place, and
// only while the drawing that the run read still stands there: a file that
// the host or a person put under the exchange file's name meanwhile is
// newer than anything this run could write, and stays. Whatever goes wrong
// after the rewrite, the complete new drawing stays under the fallback
// name, where the message says it is.
#include "driver/files.h"

namespace quornel {

Replaced WorkFile::replace(const char* to, const FileFacts& drawing, const char* fallback) {
  kept_.clear();
  if (!name()) return Replaced::kFailed;  // nowhere to keep it: kept() stays empty
  if (!names(to, drawing)) {
    keep(fallback);
    return Replaced::kChanged;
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
