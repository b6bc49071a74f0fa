// The drawing as the run holds it, opened in binary (the text-mode layer
// lies above): the locks that keep a second run out, the exchange file
// opened once and read twice, and what is known of a file, by which the
// run tells whether the drawing is still the one it read. Every failure
// keeps the system's own code, and reason() gives its words, for the line
// on standard error. Each platform has its own primitives beside the
// shared part (posix/drawing.cc, win32/drawing.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "driver/drawing/wait.h"
#include "handle.h"  // the platform's own, from src/driver/process/<platform>/

namespace quornel {

/// How the wait for a lock ended.
enum class Lock {
  kHeld,    // this run holds it until it ends
  kNone,    // the system gives no lock here (the run goes on without it)
  kGaveUp,  // another run held it for as long as this one waits
};

/// How a lock is held: alone (a run, which changes the drawing), or
/// shared with others that only read (dry runs, which then never keep each
/// other waiting) where the platform has shared locks; elsewhere shared is
/// taken as alone.
enum class Share { kAlone, kShared };

/// Holds the current directory for one run at a time: a second run that
/// asks for it waits, within its patience, until the first has ended.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(Share share) : share_(share) {}
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
  /// Waits for the lock and takes it. kNone where the directory cannot be
  /// opened or its file system has no locks.
  Lock acquire(Patience& patience);

 private:
  Handle handle_;  // Handle::none while nothing is open
  Share share_ = Share::kAlone;
};

/// What the run knows of a file: what identifies it, and what any write to
/// it changes. Each platform fills every field:
///   - `volume`, `index`: POSIX st_dev and st_ino; Windows the volume
///     serial number and the file index of GetFileInformationByHandle.
///   - `size`: its length in bytes (st_size; nFileSizeHigh/Low).
///   - `modified`: the time of the last write to its contents, in
///     nanoseconds (st_mtim, to the nanosecond where the file system keeps
///     it; ftLastWriteTime, in steps of 100 ns from 1970).
///   - `changed`: the time of the last change of any kind (contents,
///     rights, links, name), in nanoseconds (st_ctim; the ChangeTime of
///     FILE_BASIC_INFO, or `modified` again where the system has none).
/// The times count from the platform's own epoch: facts are compared with
/// facts of the same platform, never read as dates.
struct FileFacts {
  std::uint64_t volume = 0, index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0, changed = 0;
};

/// True when `a` and `b` are one file (the same identity).
bool samefile(const FileFacts& a, const FileFacts& b);

/// True when `now` is the file that `then` was and nothing has changed it
/// since: the same identity, size, and modification and status-change
/// times. What a writer does in place (a copy over it, an append, a
/// truncation, a change of rights) shows in one of them, within the
/// resolution of the file system's clock.
bool unchanged(const FileFacts& then, const FileFacts& now);

/// unchanged() but for the status-change time, for a look right after the
/// run itself renamed or linked the file (which changes that time, and
/// nothing else): the same identity, size and modification time.
bool unwritten(const FileFacts& then, const FileFacts& now);

/// The facts of the file that `path` names now, following a symbolic link
/// as an open would. False when nothing (or nothing that can be looked at)
/// stands there.
bool factsat(const char* path, FileFacts& now);

/// The exchange file: opened once, a regular file, read from the start as
/// often as it is rewound. Reads may come from another thread.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  /// `share`: how lock() holds the file.
  explicit InputFile(Share share) : share_(share) {}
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
  /// True when this process may write the open file (its rights, ACLs
  /// included, and on Windows its read-only attribute): a file the runner
  /// may not write is not the runner's to replace. False with the reason
  /// ("Permission denied") when it may not; a file system that cannot say,
  /// or that refuses every write (read-only), counts as writable here and
  /// meets its refusal where the run writes.
  bool maywrite();
  /// True when a run by this user can give the new drawing the open file's
  /// owner and group, which the new drawing must have: a file of another
  /// owner would take the drawing from its owner. POSIX: a user with the
  /// right to give files away (root), or the owner who is in the file's
  /// group. Windows: always (the runner owns every new file there, and the
  /// DACL is what is kept). False, with the sentence that names the owner
  /// or group and what to do in `why`, where it cannot.
  bool maykeepowner(std::string& why) const;
  /// Watches the open file, until it is closed, for another program that
  /// opens it for writing or truncates it (Linux: a read lease, let go
  /// the moment another program asks for the file, so that it waits for
  /// nothing). False when another program has it open for writing already:
  /// a descriptor, or a shared writable mapping, whose writes may come at
  /// any moment and show in no size or time. True, watching nothing, where
  /// the file system gives no lease (NFS, FUSE) or the system has none (on
  /// Windows the open itself keeps writers out, and refuses the file
  /// while one holds it: heldforwriting()).
  bool watch();
  /// True when watch() or (on Windows) open() failed because another
  /// program has the file open for writing.
  bool heldforwriting() const { return heldforwriting_; }
  /// True when the watched file was opened for writing or truncated since
  /// watch(): the drawing changed, whatever its size and times say.
  bool writtenmeanwhile() const;
  /// True when `path` names the open file now.
  bool isnamed(const char* path) const;
  /// Counts what it gives since the last rewind (readwhole()).
  long long read(char* buf, std::size_t n) override;
  /// Goes back to the start of the file. Returns false when it cannot.
  bool rewind() override;
  /// Reads on to the end what the layer above left unread (the bytes after
  /// a Ctrl-Z), so that readwhole() can tell. False on a read error.
  bool readtoend();
  /// True when the reads since the last rewind reached the end of the file
  /// and gave exactly as many bytes as it held at the open: no fewer (cut
  /// short), no more (written to meanwhile).
  bool readwhole() const { return atend_ && given_ == facts_.size; }
  /// Done with reading: closes the file (a file held open cannot be
  /// replaced on Windows), unless it holds this run's lock, which then stays
  /// until the object goes.
  void close();
  /// The file's identity, size and times, as they were at the open.
  const FileFacts& facts() const { return facts_; }
  /// The facts taken again from the open file, before anything is read:
  /// after the run itself removed a second name of it (removeleftovers()),
  /// which changed its status-change time. False when they cannot be had.
  bool retake();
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
  friend bool canholdbackup(const InputFile&, const char*, bool&, std::string&);
  Handle handle_;  // Handle::none while nothing is open
  const char* path_ = nullptr;  // the name it was opened by
  bool locked_ = false;         // close() then keeps it open, and its lock, until the run ends
  bool heldforwriting_ = false;  // another program had it open for writing
  bool watched_ = false;         // watch() took a lease on it
  Share share_ = Share::kAlone;
  long error_ = 0;
  FileFacts facts_;
  std::uint64_t given_ = 0;  // bytes read since the last rewind
  bool atend_ = false;       // a read since the last rewind met the end
};

/// True when `path` names the file `f` now (the same identity).
bool names(const char* path, const FileFacts& f);

}  // namespace quornel
