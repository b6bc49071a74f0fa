// The files of the run on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/drawing/posix/system.h"
#include "driver/files/files.h"
#include "driver/files/worknames.h"
#include "driver/process/interrupt.h"
#include "driver/words/translate.h"

namespace quornel {

namespace {

// The new directory entry made durable: through a descriptor of its own,
// else through the one the lock holds. False when there is neither (the
// name may then not survive a power loss). The rename has already
// happened, so a failed sync changes nothing about the outcome.
bool syncdirectory() {
  int d = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
    return true;
  }
  if (g_lockdirectory < 0) return false;
  ::fsync(g_lockdirectory);
  return true;
}

struct Rename {
  const char* from;
  const char* to;
  const FileFacts* drawing;
  int error = 0;
  bool changed = false;  // the file replaced was not the drawing: put back
  bool altered = false;  // it was, but written to: put back
};

// Where the system can swap two names in one step, the work file and the
// exchange file trade places, and the file that comes out is checked: the
// drawing the run read, as it read it, goes; anything else (put there, or
// written, in the moment since the last look) is swapped back, so that no
// drawing but the one read is ever lost. The swap itself changes the
// file's status-change time, so that alone is not looked at here.
// Elsewhere a plain rename, checked just before by the caller.
bool renameonce(void* arg) {
  auto* r = static_cast<Rename*>(arg);
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, r->from, AT_FDCWD, r->to, RENAME_EXCHANGE) == 0) {
    FileFacts out;
    const bool known = factsat(r->from, out);
    // A broken lease is a write that the facts may not show.
    if (known && unwritten(*r->drawing, out) && g_leasebroken == 0) {
      ::unlink(r->from);
      return true;
    }
    ::renameat2(AT_FDCWD, r->from, AT_FDCWD, r->to, RENAME_EXCHANGE);
    (known && samefile(*r->drawing, out) ? r->altered : r->changed) = true;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    r->error = errno;
    return false;
  }
#endif
  if (std::rename(r->from, r->to) == 0) return true;
  r->error = errno;
  return false;
}

#ifdef __linux__
// The ACL's entry for the owning group, from the kernel's form of
// "system.posix_acl_access": a 4-byte version, then 8-byte entries of tag
// (2 bytes), permissions (2) and id (4), little-endian. -1 when not found.
constexpr unsigned kGroupObject = 0x04;

int groupentry(const std::vector<char>& acl) {
  auto at = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(acl[i])); };
  for (std::size_t i = 4; i + 8 <= acl.size(); i += 8) {
    if ((at(i) | at(i + 1) << 8) == kGroupObject) return static_cast<int>((at(i + 2) | at(i + 3) << 8) & 7);
  }
  return -1;
}

// The value of attribute `name` of `from`; false when there is none.
bool attribute(int from, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t n = ::fgetxattr(from, name, nullptr, 0);
    if (n < 0) return false;
    value.resize(static_cast<std::size_t>(n));
    n = ::fgetxattr(from, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: again
  }
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// What could not follow, for WorkFile::unkept(): the names, and the
// system's words for the first refusal.
struct Unkept {
  std::string names;
  int error = 0;
  void add(const char* name, int e) {
    if (!names.empty()) names += ", ";
    names += name;
    if (error == 0) error = e;
  }
  std::string said() const { return names.empty() ? names : names + ": " + errortext(error); }
};

// The rights beyond the mode bits: the access ACL and the user.*
// attributes. A copy the file system refuses is noted. Where an ACL could
// not follow, the group bits, which are the ACL's mask, would give the
// owning group the mask's rights: they are narrowed to the group's own.
// Where the drawing has no ACL, the one that the directory's default ACL
// gave the new file goes, so that nobody has rights to the new drawing
// whom the old one kept out; the mode bits then stand for themselves again.
void copyattributes(int from, int to, unsigned& mode, Unkept& unkept) {
  bool hasacl = false;
  ssize_t size = ::flistxattr(from, nullptr, 0);
  std::vector<char> names(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (size > 0) size = ::flistxattr(from, names.data(), names.size());
  std::vector<char> value;
  for (const char* n = names.data(); size > 0 && n < names.data() + size; n += std::strlen(n) + 1) {
    const bool acl = std::strcmp(n, kAccessAcl) == 0;
    if (!acl && std::strncmp(n, "user.", 5) != 0) continue;
    if (!attribute(from, n, value)) continue;
    hasacl = hasacl || acl;
    if (::fsetxattr(to, n, value.data(), value.size(), 0) == 0) continue;
    unkept.add(acl ? "ACL" : n, errno);
    if (!acl) continue;
    const int group = groupentry(value);
    if (group >= 0) {
      mode = (mode & ~070u) | ((mode & 070u) & static_cast<unsigned>(group << 3));
      ::fchmod(to, static_cast<mode_t>(mode & 0777));
    }
  }
  if (hasacl) return;
  if (::fremovexattr(to, kAccessAcl) == 0) {
    ::fchmod(to, static_cast<mode_t>(mode & 0777));
  } else if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
    unkept.add("ACL", errno);  // the inherited one stays: said
  }
}
#else
struct Unkept {
  std::string said() const { return {}; }
};
void copyattributes(int, int, unsigned&, Unkept&) {}
#endif

// Linux only: a file with no name at all, given one when it is complete,
// so that a run killed while it writes leaves nothing. -1 where the system
// cannot make one or could not name it later through /proc.
int namelessfile() {
#ifdef O_TMPFILE
  int h = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (h < 0) return -1;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", h);
  struct stat mine, there;
  if (::fstat(h, &mine) == 0 && ::stat(self, &there) == 0 && mine.st_ino == there.st_ino &&
      mine.st_dev == there.st_dev) {
    return h;
  }
  ::close(h);
#endif
  return -1;
}

}  // namespace

// A private name that is the drawing goes only as a second name of it:
// while `exchange` is a plain name of the same file (not a symbolic link,
// which could point at the private name itself), the drawing keeps one.
bool removeleftovers(const FileFacts& drawing, const char* exchange) {
  struct stat named;
  const bool plain = ::lstat(exchange, &named) == 0 && S_ISREG(named.st_mode) &&
                     samefile(named, drawing);
  DIR* d = ::opendir(".");
  if (d == nullptr) return false;  // a directory nobody may list: they stay
  bool linked = false;
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (isprivatename(e->d_name) && ::lstat(e->d_name, &st) == 0 && S_ISREG(st.st_mode) &&
        (plain || !samefile(st, drawing)) && ::unlink(e->d_name) == 0) {
      linked = linked || samefile(st, drawing);
    }
  }
  ::closedir(d);
  return linked;
}

namespace {

// What keeps the backup's name from taking the backup, or 0: a directory
// or a symbolic link. `taken` tells whether anything stands there.
long backuprefusal(const char* backup, bool* taken = nullptr) {
  struct stat st;
  if (taken != nullptr) *taken = false;
  if (::lstat(backup, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (taken != nullptr) *taken = true;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return kBackupIsLink;
  return 0;
}

}  // namespace

std::uint64_t highestnumbered(const char* name) {
  std::uint64_t highest = 0;
  DIR* d = ::opendir(".");
  if (d == nullptr) return 0;
  while (const dirent* e = ::readdir(d)) {
    const std::uint64_t n = numberedof(e->d_name, name);
    if (n > highest) highest = n;
  }
  ::closedir(d);
  return highest;
}

namespace {

// What keeps the file standing under `backup` from being replaced as a
// name: its immutable or append-only flag (which hold even for root), or
// in a sticky directory its owner. A file that cannot be opened to ask
// for its flags meets its refusal, if any, where the run swaps it.
long refusedreplace(const char* backup, const struct stat& st) {
#ifdef __linux__
  const int h = ::open(backup, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (h >= 0) {
    const bool fixed = fixedfile(h);
    ::close(h);
    if (fixed) return EPERM;
  }
#else
  (void)backup;
#endif
  if (st.st_uid != ::geteuid() && stickyforus()) return kNotOursToReplace;
  return 0;
}

}  // namespace

bool canholdbackup(const InputFile& drawing, const char* backup, bool& taken, std::string& why) {
  long error = backuprefusal(backup, &taken);
  struct stat st, mine, here;
  if (error == 0 && taken && ::lstat(backup, &st) == 0) error = refusedreplace(backup, st);
  if (error == 0 && ::fstat(drawing.handle_.native(), &mine) == 0) {
    if (::stat(".", &here) == 0 && here.st_dev != mine.st_dev) {
      error = kOtherFileSystem;
    } else if (mine.st_uid != ::geteuid() && stickyforus()) {
      error = kNotOursToLink;
    }
  }
  if (error != 0) why = words(error);
  return error == 0;
}

// f_bavail is what an unprivileged writer may have; root may also have
// the reserved blocks, f_bfree. A file takes whole fragments.
bool roomfor(std::uint64_t bytes, std::string& why) {
  struct statvfs fs;
  if (::statvfs(".", &fs) != 0 || fs.f_frsize == 0) return true;
  const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  const std::uint64_t needed = bytes / fs.f_frsize + (bytes % fs.f_frsize != 0);
  if (needed <= blocks) return true;
  why = words(ENOSPC);
  return false;
}

WorkFile::~WorkFile() {
  closefd(handle_);
  if (owned_) ::unlink(path_);
  unguardwork();
}

namespace {

// The fallback name may be anything but a directory (which a file cannot
// replace) or the drawing itself under its only name, reached from the
// exchange file's name through a symbolic link: replacing it would leave
// the drawing nowhere. (A hard link shares the drawing with the exchange
// file's name and may go.) In a sticky directory (/tmp) another user's file
// there cannot be removed either.
long fallbackrefusal(const char* fallback, const char* exchange, const FileFacts& drawing,
                     struct stat& st) {
  struct stat name;
  if (::lstat(fallback, &st) != 0) return ENOENT;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  const bool bylink = exchange != nullptr && ::lstat(exchange, &name) == 0 && S_ISLNK(name.st_mode);
  if (samefile(st, drawing) && (bylink || st.st_nlink <= 1)) return kHoldsDrawing;
  if (st.st_uid != ::geteuid() && stickyforus()) return EPERM;
  return 0;
}

// The owner and group first, and exactly the drawing's: a run that could
// not give them (maykeepowner() said so before, but a file system may
// still refuse: NFS maps root to nobody) makes no drawing at all. A
// change of owner clears set-user-ID and set-group-ID, and so does every
// write by a user without the right to keep them: the mode set here has
// neither, and the whole mode, `mode`, is given after the last write
// (WorkFile::commit()).
bool takerights(int from, int to, long& error, unsigned& mode, Unkept& unkept) {
  struct stat st, mine;
  if (::fstat(from, &st) != 0 || ::fstat(to, &mine) != 0) {
    error = errno;
    return false;
  }
  if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
      (::fchown(to, st.st_uid, st.st_gid) != 0 || ::fstat(to, &mine) != 0 ||
       mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
    error = kOwnerNotKept;
    return false;
  }
  mode = static_cast<unsigned>(st.st_mode & 07777);
  if (::fchmod(to, static_cast<mode_t>(mode & 0777)) != 0) {
    error = errno;
    return false;
  }
  copyattributes(from, to, mode, unkept);
  return true;
}

}  // namespace

// A name of the form ".quornel-" and twelve random hex digits, guarded
// before it exists, then created with O_EXCL and O_NOFOLLOW, so that the
// file written is the one created here; 0600 until it has the drawing's
// rights, so that nobody reads the drawing through it before.
bool WorkFile::create(const InputFile& drawing, const char* fallback) {
  closefd(handle_);
  what_ = fallback;
  struct stat st;
  error_ = fallbackrefusal(fallback, drawing.path_, drawing.facts_, st);
  hasstale_ = error_ == 0;
  if (hasstale_) stale_ = factsof(st);
  if (error_ == ENOENT) error_ = 0;
  if (error_ != 0) return false;
  what_ = nullptr;
  handle_ = Handle(namelessfile());
  if (!handle_.valid()) {
    error_ = underprivatename(path_, EEXIST, [&](const char* name) -> long {
      guardwork(name, Handle::none);
      handle_ = Handle(::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (handle_.valid()) return 0;
      const long error = errno;
      unguardwork();
      return error;
    });
    if (error_ != 0) return false;
  }
  owned_ = path_[0] != '\0';
  if (::fstat(handle_.native(), &st) != 0) {
    error_ = errno;
    return false;
  }
  facts_ = factsof(st);
  Unkept unkept;
  const bool took = takerights(drawing.handle_.native(), handle_.native(), error_, mode_, unkept);
  unkept_ = unkept.said();
  return took;
}

bool WorkFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(handle_.native(), buf, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

namespace {

// The same file opened again for reading only, in place of `h`, which
// goes: a file held open for writing refuses the next run its lease, and
// that run may start on the new drawing the moment this one renames it
// (and, on a file system without locks, while it still runs). Where it
// cannot be opened again (no /proc, a mode that lets the owner not read
// it), `h` stays as it is.
void readonly(Handle& h) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", h.native());
  const int r = ::open(self, O_RDONLY | O_CLOEXEC);
  if (r < 0) return;
  closefd(h);
  h = Handle(r);
}

}  // namespace

// A descriptor stays open: a nameless file is named through it, and its
// lock keeps the new drawing to this run until the run ends. The whole
// mode comes now, after the last write: a write by a user without the
// right to keep them would clear set-user-ID and set-group-ID again.
bool WorkFile::commit() {
  if (::fchmod(handle_.native(), static_cast<mode_t>(mode_)) == 0 &&
      ::fsync(handle_.native()) == 0) {
    readonly(handle_);
    return true;
  }
  error_ = errno;
  return false;
}

// A nameless file gets a private name now, through /proc (linkat with
// AT_EMPTY_PATH would need a privilege). Either kind is then locked like
// an exchange file, for the run that waits on the old drawing's lock and
// will find this one under the exchange file's name.
bool WorkFile::name() {
  if (path_[0] == '\0') {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle_.native());
    char at[kPrivateName];
    error_ = underprivatename(at, EEXIST, [&](const char* name) -> long {
      std::memcpy(path_, name, sizeof at);
      guardwork(path_, Handle::none);
      if (::linkat(AT_FDCWD, self, AT_FDCWD, path_, AT_SYMLINK_FOLLOW) == 0) return 0;
      const long error = errno;
      unguardwork();
      path_[0] = '\0';
      return error;
    });
    if (error_ != 0) return false;
  }
  owned_ = true;
  ::flock(handle_.native(), LOCK_EX | LOCK_NB);
  return true;
}

bool WorkFile::isnamed(const char* path) const { return names(path, facts_); }

Replaced WorkFile::settle(const char* to, const FileFacts& drawing) {
  Rename r{path_, to, &drawing};
  if (!renameonce(&r)) {
    error_ = r.error;
    return r.changed ? Replaced::kChanged : r.altered ? Replaced::kAltered : Replaced::kFailed;
  }
  owned_ = false;
  unsynced_ = !syncdirectory();
  return Replaced::kDone;
}

// As a name: whatever stands there is replaced, never followed. Where even
// a rename is refused, a link and an unlink may still serve.
void WorkFile::keep(const char* fallback) {
  unguardwork();
  owned_ = false;
  kept_ = path_;
  if (std::rename(path_, fallback) == 0 ||
      ((::unlink(fallback) == 0 || errno == ENOENT) && ::link(path_, fallback) == 0 &&
       ::unlink(path_) == 0)) {
    kept_ = fallback;
  }
  unsynced_ = !syncdirectory();
}

// The drawing gets a second name, private (linkat follows a symbolic link
// named jwc_temp.txt to the file it names, as the open did), and what was
// linked is checked: a file put under the exchange file's name in the
// moment since the last look is never kept as the backup.
Replaced WorkFile::linkbackup(const char* from, const FileFacts& drawing) {
  swapped_ = false;
  older_[0] = '\0';
  if (const long error = underprivatename(spare_, EEXIST, [&](const char* name) -> long {
        return ::linkat(AT_FDCWD, from, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      });
      error != 0) {
    error_ = error;
    return Replaced::kFailed;
  }
  struct stat st;
  if (::lstat(spare_, &st) != 0 || !samefile(st, drawing)) {
    ::unlink(spare_);
    spare_[0] = '\0';
    return Replaced::kChanged;
  }
  return Replaced::kDone;
}

// Where Linux swaps two names in one step, the link and the older backup
// trade places: the older one then stands under the link's private name.
// With nothing under the backup's name the link takes it, never replacing
// what might have come there since. Elsewhere (a file system without the
// swap) the older backup gets a second, private name first, and the link
// is renamed over the backup's name. What came out of the swap must be a
// file or a link, which a name's removal removes: a directory planted
// there since the check is swapped back.
bool WorkFile::swapbackup(const char* backup, const FileFacts& drawing) {
  error_ = backuprefusal(backup);  // what was refused at the start, planted since
  bool plain = false;  // the swap is not to be had here
#ifdef RENAME_EXCHANGE
  if (error_ == 0 && ::renameat2(AT_FDCWD, spare_, AT_FDCWD, backup, RENAME_EXCHANGE) == 0) {
    std::memcpy(older_, spare_, sizeof older_);
    spare_[0] = '\0';
    swapped_ = true;
    struct stat st;
    if (::lstat(older_, &st) == 0 && S_ISDIR(st.st_mode)) {
      error_ = EISDIR;
      restorebackup(backup, drawing);
      return false;
    }
    return true;
  }
  if (error_ == 0 && errno == ENOENT) {
    if (::renameat2(AT_FDCWD, spare_, AT_FDCWD, backup, RENAME_NOREPLACE) == 0) {
      spare_[0] = '\0';
      swapped_ = true;
      return true;
    }
  }
  if (error_ == 0) {
    error_ = errno;
    plain = error_ == EINVAL || error_ == ENOSYS || error_ == EOPNOTSUPP;
  }
#else
  plain = error_ == 0;
#endif
  if (plain) {
    error_ = 0;
    struct stat st;
    if (::lstat(backup, &st) == 0) {
      error_ = underprivatename(older_, EEXIST, [&](const char* name) -> long {
        return ::link(backup, name) == 0 ? 0 : errno;
      });
    }
    if (error_ == 0 && std::rename(spare_, backup) == 0) {
      spare_[0] = '\0';
      swapped_ = true;
      return true;
    }
    if (error_ == 0) error_ = errno;
    if (older_[0] != '\0') ::unlink(older_);
    older_[0] = '\0';
  }
  ::unlink(spare_);
  spare_[0] = '\0';
  return false;
}

// A rename puts the older backup back as a name, over the link; a link
// alone under the backup's name goes only while it is the drawing.
void WorkFile::restorebackup(const char* backup, const FileFacts& drawing) {
  if (swapped_) {
    struct stat st;
    if (older_[0] != '\0') {
#ifdef RENAME_EXCHANGE
      // Swapped back, whatever it is (a directory too); the link that comes
      // out goes.
      if (::renameat2(AT_FDCWD, older_, AT_FDCWD, backup, RENAME_EXCHANGE) == 0) {
        if (::lstat(older_, &st) == 0 && samefile(st, drawing)) ::unlink(older_);
        older_[0] = '\0';
      }
#endif
      if (older_[0] != '\0' && std::rename(older_, backup) == 0) older_[0] = '\0';
    } else if (::lstat(backup, &st) == 0 && samefile(st, drawing)) {
      ::unlink(backup);
    }
    swapped_ = false;
  }
  if (spare_[0] != '\0') ::unlink(spare_);
  spare_[0] = '\0';
  syncdirectory();
}

void WorkFile::dropolder() {
  if (older_[0] != '\0') ::unlink(older_);
  older_[0] = '\0';
  swapped_ = false;
  syncdirectory();
}

void WorkFile::removestale(const char* fallback) {
  struct stat st;
  if (hasstale_ && ::lstat(fallback, &st) == 0 && samefile(st, stale_)) ::unlink(fallback);
}

std::string WorkFile::reason() const { return words(error_); }

}  // namespace quornel
