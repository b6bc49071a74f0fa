// Files of the run, opened in binary (the text-mode layer lies above): the
// locks that keep a second run out, the exchange file opened once and read
// twice, the work file that is ours alone, and the one step that puts the
// work file in the exchange file's place. Every failure keeps the system's
// own code, and reason() gives its words ("No such file or directory"),
// for the line on standard error.
//
// The order of the replacement and its checks (files.cc) is the same on
// every platform; each platform has its own primitives beside it
// (posix/files.cc, win32/files.cc), and its own Handle for what the
// classes hold open (posix/handle.h, win32/handle.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/wait.h"
#include "exchange/textio.h"
#include "handle.h"  // the platform's own, from src/driver/<platform>/

namespace quornel {

/// How the wait for a lock ended.
enum class Lock {
  kHeld,    // this run holds it until it ends
  kNone,    // the system gives no lock here (the run goes on without it)
  kGaveUp,  // another run held it for as long as this one waits
};

/// Holds the current directory for one run at a time: a second run that
/// asks for it waits, within its patience, until the first has ended.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
  /// Waits for the lock and takes it. kNone where the directory cannot be
  /// opened or its file system has no locks.
  Lock acquire(Patience& patience);

 private:
  Handle handle_;  // Handle::none while nothing is open
};

/// What identifies a file: device and inode, or volume serial and file
/// index.
struct FileFacts {
  std::uint64_t volume = 0, index = 0;
};

/// The exchange file: opened once, a regular file, read from the start as
/// often as it is rewound. Reads may come from another thread.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;
  /// Opens `path` for reading without ever blocking on it. Returns false
  /// when it cannot be opened or is no regular file (a FIFO, a device, a
  /// socket, a directory).
  bool open(const char* path);
  /// Locks the open file itself against other runs, waiting within
  /// `patience`: the lock of a run whose directory cannot be locked, and of
  /// every run, so that runs of both kinds keep each other out. kNone where
  /// the system has no lock for it.
  Lock lock(Patience& patience);
  /// True when `path` names the open file now.
  bool isnamed(const char* path) const;
  long long read(char* buf, std::size_t n) override;
  /// Goes back to the start of the file. Returns false when it cannot.
  bool rewind() override;
  /// Done with reading: closes the file (a file held open cannot be
  /// replaced on Windows), unless it holds this run's lock, which then stays
  /// until the object goes.
  void close();
  /// The file's identity, as it was at the open.
  const FileFacts& facts() const { return facts_; }
  /// For a dry run, while the file is open: true unless the file itself,
  /// or a sticky directory, keeps a run from putting another file in its
  /// place (Linux: the immutable or append-only flag, which hold even for
  /// root; Windows: the read-only attribute); then false, the words in
  /// reason().
  bool replaceable();
  /// The system's words for the last failure.
  std::string reason() const;

 private:
  friend class WorkFile;  // takes the drawing's rights from the open file
  Handle handle_;  // Handle::none while nothing is open
  const char* path_ = nullptr;  // the name it was opened by
  bool locked_ = false;         // close() then keeps it open, and its lock, until the run ends
  long error_ = 0;
  FileFacts facts_;
};

/// Removes the work files that runs ended by force left in the current
/// directory; only while this run holds every lock, so that none of them
/// belongs to a run still going. Never the drawing itself.
void removeleftovers(const FileFacts& drawing);

/// How replace() ended.
enum class Replaced {
  kDone,      // the new drawing stands under the exchange file's name
  kFailed,    // the system refused the rename; the old drawing stays
  kChanged,   // another file took the exchange file's name during the run
  kOverrun,   // another file took the name right after the rename
  kNoBackup,  // the backup asked for could not be made; the old drawing stays
};

/// True when `backup` may take the backup of the drawing (-b): nothing
/// stands there, or something a rename replaces as a name (`taken` says
/// which). False, with the words in `why`, for a directory or a symbolic
/// link: a backup is never made through a link, nor in place of a
/// directory. Touches nothing.
bool canholdbackup(const char* backup, bool& taken, std::string& why);

/// The work file: a file of the run's own, created new and exclusively in
/// the current directory under a name nobody can know in advance (or, where
/// the system can, with no name at all until it is complete), written from
/// the start, and removed again when it goes unless replace() put it in the
/// exchange file's place or kept it. An interrupt before that removes it
/// too. The name of the fallback ("temp.txt") is never written nor followed
/// while the run writes.
class WorkFile : public ByteSink {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() override;
  /// Refuses with false, before anything is written, when the `fallback`
  /// name could not later be removed or replaced as a name (a directory, a
  /// name the drawing lives under alone); then creates the work file with
  /// the rights of `drawing`.
  bool create(const InputFile& drawing, const char* fallback);
  bool write(const char* buf, std::size_t n) override;
  /// Forces the contents to disk. Returns false when it fails.
  bool commit();
  /// Puts the committed work file in the place of `to`, which must still
  /// name `drawing` (closed by then), in one atomic step, and makes the
  /// change durable; then the stale `fallback` that stood there when the
  /// work file was created goes, as a name (never one that another run
  /// kept there meanwhile). Anything but
  /// kDone leaves the complete work file under `fallback`, or where kept()
  /// says; kChanged, kFailed and kNoBackup also leave `to` as it stood.
  /// With a `backup` name, the drawing is first kept under it as a second
  /// link to the same file (no copy), made under a private name and
  /// renamed over whatever stood there, so that an older backup is
  /// replaced in one step and never followed; when the backup cannot be
  /// made, the drawing is not replaced (kNoBackup, or kChanged when the
  /// link turned out to be another file), and reason() and what() speak
  /// of the backup.
  Replaced replace(const char* to, const FileFacts& drawing, const char* fallback,
                   const char* backup = nullptr);
  /// The name the complete new drawing was kept under, after replace()
  /// gave anything but kDone.
  const std::string& kept() const { return kept_; }
  /// The system's words for the last failure, and what it concerns: the
  /// fallback's name, or "work file".
  std::string reason() const;
  const char* what() const { return what_; }

 private:
  // The platform's primitives, in the order replace() uses them.
  bool name();                         // gives the work file its private name
  bool isnamed(const char* path) const;  // `path` names the work file
  // The rename, with interrupts held off: kDone, kFailed, or kChanged when
  // the file it replaced turned out not to be `drawing`, which it then put back.
  Replaced settle(const char* to, const FileFacts& drawing);
  void keep(const char* fallback);     // the complete file under `fallback`
  void removestale(const char* fallback);
  // The drawing that `from` names linked under `backup`: kDone, kFailed
  // with error_, or kChanged when the file linked was not `drawing` (the
  // link then goes again). Nothing else under `backup` is touched on
  // failure.
  Replaced linkbackup(const char* from, const FileFacts& drawing, const char* backup);

  Handle handle_;  // Handle::none while nothing is open
  char path_[32] = {};  // the private name (kPrivateName), once it has one (read by the interrupt handler)
  bool owned_ = false;  // the name is ours to remove
  std::string kept_;
  const char* what_ = "work file";
  long error_ = 0;
  FileFacts facts_;  // the work file's identity
  FileFacts stale_;  // what stood under the fallback name at the start, if anything
  bool hasstale_ = false;
};

/// True when `path` names the file `f` now.
bool names(const char* path, const FileFacts& f);

}  // namespace quornel
