#include "driver/run/outcome.h"

#include "driver/words/console.h"
#include "driver/words/translate.h"

namespace quornel {

std::string failure(Failed what, std::string_view who, std::string_view why) {
  switch (what) {
    // TRANSLATORS: {1} is a file (jwc_temp.txt, temp.txt, the work file), {2}
    // the system's words for the failure, which often end in a full stop.
    case Failed::kOpen: return trfin("open", "{1}: {2}", {who, why});
    case Failed::kRead: return trfin("read", "{1}: {2}", {who, why});
    case Failed::kWrite: return trfin("write", "{1}: {2}", {who, why});
    case Failed::kReplace: break;
  }
  return trfin("replace", "{1}: {2}", {who, why});
}

Status failwith(Failed what, std::string_view who, std::string_view why) {
  std::string reason;
  try {
    reason = failure(what, who, why);
  } catch (...) {
    // No memory for the sentence: the message alone.
  }
  say(what, {reason});
  return kFileFailed;
}

void say(Failed what, std::initializer_list<std::string_view> pieces) {
  writeconsole(hostmessage(what));
  try {
    std::string line;
    for (std::string_view p : pieces) line += p;
    writereason(line);
  } catch (...) {
    // No memory even for one line: the message has said what failed.
  }
}

// By then what the failed step made is gone (guarded()). Before the work
// file is made, the run was reading; from then on, its open included, it
// was writing: no name was refused, memory or a thread was.
Status exhausted(Failed during, int error) {
  if (during == Failed::kRead) {
    // TRANSLATORS: {1} is the system's words: out of memory, or no thread.
    say(Failed::kRead, {trfin("read", "{1}", {errortext(error)})});
  } else {
    say(Failed::kWrite, {trfin("write", "{1}", {errortext(error)})});
  }
  return kFileFailed;
}

}  // namespace quornel
