// What the POSIX parts of the drawing and of the work file share: the
// run's own failure codes and their words, a file's facts from its stat,
// the descriptor that the directory's lock holds open and the drawing's
// lease. For drawing/posix/drawing.cc and files/posix/files.cc alone.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "driver/drawing/drawing.h"
#include "driver/words/translate.h"

namespace quornel {

// Not errno values: the exchange file is a FIFO, a device or a socket; the
// fallback name is the drawing's only name (jwc_temp.txt is a symbolic link
// to it), which must not be removed; the backup's name is a symbolic link.
inline constexpr long kNotRegular = -2;
inline constexpr long kHoldsDrawing = -3;
inline constexpr long kBackupIsLink = -4;
// Nor these: what keeps a backup from being made that could be undone.
// In a sticky directory that is not this user's, another user's file under
// the backup's name cannot be replaced, and a second name of another
// user's drawing, once made, could not be removed again; a drawing on
// another file system (jwc_temp.txt a link there) takes no second name
// here.
inline constexpr long kNotOursToReplace = -5;
inline constexpr long kNotOursToLink = -6;
inline constexpr long kOtherFileSystem = -7;
inline constexpr long kOwnerNotKept = -8;  // the work file did not take the drawing's owner and group

inline void closefd(Handle& h) {
  if (h.valid()) ::close(h.native());
  h = Handle::none;
}

inline std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline FileFacts factsof(const struct stat& st) {
  FileFacts f;
  f.volume = static_cast<std::uint64_t>(st.st_dev);
  f.index = static_cast<std::uint64_t>(st.st_ino);
  f.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
  f.modified = nanoseconds(st.st_mtimespec);
  f.changed = nanoseconds(st.st_ctimespec);
#else
  f.modified = nanoseconds(st.st_mtim);
  f.changed = nanoseconds(st.st_ctim);
#endif
  return f;
}

// True when the directory is sticky and not this user's, and this user
// has no privilege over it: only one's own files there can be renamed.
inline bool stickyforus() {
  struct stat here;
  return ::geteuid() != 0 && ::stat(".", &here) == 0 && (here.st_mode & S_ISVTX) != 0 &&
         here.st_uid != ::geteuid();
}

// True when the open file `fd` is immutable or append-only (Linux), which
// holds even for root: no rename replaces it. False where the system
// cannot say.
inline bool fixedfile(int fd) {
#ifdef __linux__
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
  (void)fd;
  return false;
#endif
}

inline bool samefile(const struct stat& st, const FileFacts& f) { return quornel::samefile(factsof(st), f); }

// The directory that the lock holds open, while it does: the sync after a
// rename goes through it where "." cannot be opened again (a directory
// this user may search but not read, no descriptor left).
inline int g_lockdirectory = -1;

// The descriptor that holds the drawing's lease, and whether another
// program broke it; the handler runs on whichever thread the kernel picks.
inline volatile sig_atomic_t g_leasefd = -1;
inline volatile sig_atomic_t g_leasebroken = 0;

inline std::string words(long error) {
  if (error == kNotRegular) return tr("not a regular file");
  if (error == kHoldsDrawing) return tr("holds the drawing itself, which jwc_temp.txt links to");
  if (error == kBackupIsLink) return tr("a symbolic link, which a backup never goes through");
  if (error == kNotOursToReplace) {
    return tr("another user's file in a sticky directory, which this user may not replace");
  }
  if (error == kNotOursToLink) {
    return tr("jwc_temp.txt is another user's file in a sticky directory: a second name of it "
              "could not be removed again by this user");
  }
  if (error == kOtherFileSystem) {
    return tr("jwc_temp.txt links to a file on another file system, which can have no second "
              "name in this directory");
  }
  if (error == kOwnerNotKept) {
    return tr("the new drawing could not be given the old one's owner and group");
  }
  return errortext(error != 0 ? static_cast<int>(error) : EIO);
}

}  // namespace quornel
