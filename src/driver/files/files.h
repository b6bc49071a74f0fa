// The new drawing, opened in binary (the text-mode layer lies above): the
// work file that is ours alone, the backup, and the one step that puts the
// work file in the exchange file's place. Every failure keeps the system's
// own code, and reason() gives its words ("No such file or directory"),
// for the line on standard error. The drawing as the run holds it (the
// locks, the one open of the exchange file) is drawing/drawing.h's.
//
// The order of the replacement and its checks (files.cc) is the same on
// every platform; each platform has its own primitives beside it
// (posix/files.cc, win32/files.cc), and its own Handle for what the
// classes hold open (process/posix/handle.h, process/win32/handle.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/textio.h"
#include "driver/drawing/drawing.h"
#include "driver/files/worknames.h"
#include "handle.h"  // the platform's own, from src/driver/process/<platform>/

namespace quornel {

/// Removes the work files that runs ended by force left in the current
/// directory; only while this run holds every lock, so that none of them
/// belongs to a run still going. Never the drawing itself, and only names:
/// a link under a work file's name goes, never what it points to. A
/// private name that is a second name of the drawing (the backup's link of
/// a run killed part way) goes only where `exchange` itself names the
/// drawing as a plain file, so that the drawing keeps a name. On Windows
/// only the files that a Windows run marked as its own work files (the
/// system attribute, which the complete file loses): a native run on the
/// same directory, under Wine, keeps no lock that a Windows run sees, and
/// its files are left to it; a link has the attributes of the file it
/// names, so it cannot be marked, and stays.
/// True when one of the names removed was a name of the drawing: its
/// status-change time is then the run's own (InputFile::retake()).
bool removeleftovers(const FileFacts& drawing, const char* exchange);

/// How replace() ended.
enum class Replaced {
  kDone,      // the new drawing stands under the exchange file's name
  kFailed,    // the system refused the rename; the old drawing stays
  kChanged,   // another file took the exchange file's name during the run
  kAltered,   // the drawing itself was written to during the run
  kOverrun,   // another file took the name right after the rename
  kNoBackup,  // the backup asked for could not be made; the old drawing stays
};

/// The highest N of the numbered backups "`name`.~N~" in the current
/// directory (N a decimal number from 1, without leading zeros), 0 where
/// there is none. A number of more than 18 digits is passed over.
std::uint64_t highestnumbered(const char* name);

/// True when `backup` may take the backup of the open `drawing` (-b), as
/// far as can be known before anything is written: nothing stands there,
/// or a file that a rename replaces as a name (`taken` says which), and a
/// second name of the drawing can be made here and removed again. False,
/// with the words in `why`, for a directory or a symbolic link (a backup is
/// never made through a link, nor in place of a directory), a file there
/// that refuses to be replaced (Linux: immutable or append-only; Windows:
/// read-only), another user's file, or a link to another user's drawing, in
/// a sticky directory that is not this user's, and a drawing on another
/// file system than this directory (jwc_temp.txt a link there), to which no
/// second name can be made here. Touches nothing.
bool canholdbackup(const InputFile& drawing, const char* backup, bool& taken, std::string& why);

#ifdef _WIN32
/// Why the file under a backup's name, with these attributes
/// (GetFileAttributes), may not take the backup: a reparse point (a link,
/// which a backup never goes through), a directory, a read-only file; 0
/// when it may.
unsigned long backupattributesrefusal(unsigned long attributes);
#endif

/// True when the file system of the current directory has room for a new
/// file of `bytes` bytes for this user: blocks that only a privileged user
/// may take (ext4 keeps some for root) count only for such a user. False,
/// with the system's words ("No space left on device") in `why`, when it
/// has not; true where the system cannot say. For a dry run, which knows
/// the new drawing's size only once it has gone through the drawing.
bool roomfor(std::uint64_t bytes, std::string& why);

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
  /// exactly the access rights of `drawing`: its owner and group (false,
  /// nothing written, where they cannot be given), its mode bits (the
  /// set-user-ID and set-group-ID bits at commit()), its ACL or none (an ACL that the
  /// directory's default would give goes), and its other attributes where
  /// the platform keeps them (on Windows: its explicit DACL, and its
  /// hidden, system and archive attributes once it is complete). What the
  /// file system refuses to take is named by unkept().
  bool create(const InputFile& drawing, const char* fallback);
  bool write(const char* buf, std::size_t n) override;
  /// Gives the file the drawing's whole mode (on POSIX: set-user-ID and
  /// set-group-ID, which a write clears, after the last write) and forces
  /// the contents to disk. Returns false when either fails.
  bool commit();
  /// Puts the committed work file in the place of `to`, which must still
  /// name `drawing` (closed by then), unchanged since the open, in one
  /// atomic step, and makes the change durable. On Windows, where a file
  /// that another program holds open cannot be replaced, the move is tried
  /// again for about a second, and `to` is checked again before every try:
  /// what Windows cannot give is a check and a move in one step, so a file
  /// put there in the instant between the two is replaced (a Windows
  /// program cannot, since the drawing was open without write sharing
  /// until just before; another system's program on a shared directory
  /// can); then the stale `fallback` that stood there when the
  /// work file was created goes, as a name (never one that another run
  /// kept there meanwhile). `drawing` must have been read whole and be
  /// unchanged() since its open, at the last look before the rename and
  /// (where the platform swaps the two names in one step) once more right
  /// after it. Anything but kDone leaves the complete work file under
  /// `fallback`, or where kept() says; kChanged, kAltered, kFailed and
  /// kNoBackup also leave `to` as it stood.
  /// With a `backup` name, the drawing is kept under it as a second link
  /// to the same file (no copy), in one step with the replacement: the
  /// older backup is given up only by a replacement that succeeds. The
  /// order, each step with interrupts held off from the first link on:
  ///   1. the drawing that `to` names is linked under a private name, which
  ///      must then be `drawing` (a file put under `to` since the last look
  ///      is never kept: kChanged);
  ///   2. `to` is looked at once more (the link changed only its
  ///      status-change time: from here only a write counts);
  ///   3. the link takes the backup's name, and the older backup, if one
  ///      stood there, moves under a private name of its own, in one step
  ///      where the platform swaps two names (Linux), else as a second link
  ///      of the older backup made first and the link renamed over it;
  ///   4. the work file takes the place of `to`, with its own checks;
  ///   5. on success the older backup's private name goes; on any failure
  ///      of 4 the older backup is put back under its name (or the backup's
  ///      name removed, where none stood there) and the drawing's private
  ///      link goes.
  /// So a run that fails leaves the older backup as it was and no name of
  /// its own; a run killed between the steps leaves, under the backup's
  /// name, the older backup or the new one, and at most one private name,
  /// which the next run's sweep removes (removeleftovers()). When the
  /// backup cannot be made the drawing is not replaced (kNoBackup, or
  /// kChanged when what was linked, or not found, was another file), and
  /// reason() and what() speak of the backup.
  Replaced replace(const char* to, const InputFile& drawing, const char* fallback,
                   const char* backup = nullptr);
  /// The name the complete new drawing was kept under, after replace()
  /// gave anything but kDone.
  const std::string& kept() const { return kept_; }
  /// The system's words for the last failure, and what it concerns: the
  /// fallback's name, or "work file".
  std::string reason() const;
  const char* what() const;
  /// The rights or attributes of the drawing that the file system refused
  /// to give the work file ("ACL", "user.x", ...; comma-separated, the
  /// system's words for the first refusal after a colon), or "" when all
  /// were given.
  const std::string& unkept() const { return unkept_; }
  /// True when the directory could not be synced after the rename: the new
  /// name may not survive a power loss.
  bool unsynced() const { return unsynced_; }

 private:
  // The platform's primitives, in the order replace() uses them.
  bool name();                         // gives the work file its private name
  bool isnamed(const char* path) const;  // `path` names the work file
  // The rename (called with interrupts held off): kDone, kFailed, or kChanged
  // (kAltered) when `to` is not `drawing` (has been written to). Each
  // platform keeps its own promise: on POSIX, which swaps the two names in
  // one step and looks at what it took the place of, the file found is
  // put back; on Windows, which has no such swap, `to` is checked before
  // each try of the move, and the move is then not made.
  Replaced settle(const char* to, const FileFacts& drawing);
  void keep(const char* fallback);     // the complete file under `fallback`
  void removestale(const char* fallback);
  // The steps from the first link to the end (the order above), with
  // interrupts held off around them; `finishheld` is their trampoline.
  Replaced finish(const char* to, const InputFile& drawing, const char* backup);
  static bool finishheld(void* arg);
  // The drawing that `from` names linked under the private name `spare_`:
  // kDone, kFailed with error_ (nothing made), or kChanged when the file
  // linked was not `drawing` (the link then goes again).
  Replaced linkbackup(const char* from, const FileFacts& drawing);
  // `spare_` under the name `backup`; the file that stood there, if any,
  // under the private name `older_`. False with error_ when it cannot be
  // done: `spare_` is removed again, and nothing under `backup` is touched.
  bool swapbackup(const char* backup, const FileFacts& drawing);
  // Step 5 after a failure: `older_` back under `backup`, or where none
  // stood there the backup's name removed while it is the drawing's link;
  // no private name of the backup left.
  void restorebackup(const char* backup, const FileFacts& drawing);
  // Step 5 after the replacement: `older_`, the older backup, goes.
  void dropolder();

  Handle handle_;  // Handle::none while nothing is open
  // The private name, once it has one (read by the interrupt handler).
  char path_[kPrivateName] = {};
  char spare_[kPrivateName] = {};  // the drawing's private link, while it stands
  char older_[kPrivateName] = {};  // the older backup's private name, while it stands
  bool swapped_ = false;           // the backup's name holds the drawing's link (step 3 done)
  bool owned_ = false;  // the name is ours to remove
  std::string kept_;
  const char* what_ = nullptr;  // a name, or null for the work file
  long error_ = 0;
  FileFacts facts_;  // the work file's identity
  FileFacts stale_;  // what stood under the fallback name at the start, if anything
  bool hasstale_ = false;
  std::string unkept_;
  bool unsynced_ = false;
  unsigned long attributes_ = 0;  // Windows: the drawing's attributes, for the complete file
  unsigned mode_ = 0600;  // POSIX: the drawing's mode, given whole once the last write is done
};

}  // namespace quornel
