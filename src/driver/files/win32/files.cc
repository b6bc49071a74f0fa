// The files of the run on Windows, through the Win32 file API in binary:
// no C runtime stream and no text mode lies between these calls and the
// disk, so the bytes are those of the text-mode layer, as on every other
// platform. Names are passed as they stand, in the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/drawing/win32/system.h"
#include "driver/files/files.h"
#include "driver/files/worknames.h"
#include "driver/process/interrupt.h"
#include "driver/words/console.h"
#include "driver/words/translate.h"
#include "driver/words/win32/words.h"

namespace quornel {

namespace {

// How `path` stands against the drawing as it was opened: kDone while it
// is the same file, neither written nor changed since; kChanged for
// another file (or none) under the name; kAltered for the drawing written
// to.
Replaced against(const char* path, const FileFacts& f) {
  FileFacts now;
  if (!factsat(path, now) || !samefile(now, f)) return Replaced::kChanged;
  return unchanged(f, now) ? Replaced::kDone : Replaced::kAltered;
}

// What keeps the backup's name from taking the backup, or 0: see
// backupattributesrefusal(). `taken` tells whether anything stands there.
DWORD backuprefusal(const char* backup, bool* taken = nullptr) {
  if (taken != nullptr) *taken = false;
  const DWORD attributes = ::GetFileAttributesA(backup);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 0 : e;
  }
  if (taken != nullptr) *taken = true;
  return backupattributesrefusal(attributes);
}

// True when the file `name`, found under the fallback name with `links`
// names in all, is the drawing under its only name, or under one that
// the exchange file's name reaches through a link: see WorkFile::create().
// A name is looked at as a move replaces it, without following a reparse
// point. Wine shows a POSIX symbolic link to a file as that file, with no
// reparse point: there a temp.txt that links to the drawing looks exactly
// like the drawing's only name behind a jwc_temp.txt that links to it, and
// is refused too, since which of the two names is the link cannot be told.
bool holdsdrawing(const FileFacts& name, DWORD links, const FileFacts& drawing,
                  const char* exchange) {
  if (!samefile(name, drawing)) return false;
  const DWORD attributes = ::GetFileAttributesA(exchange);
  const bool bylink =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return bylink || links <= 1;
}

// A second name `name` of the file `of`: 0, or the system's error.
long hardlink(const char* name, const char* of) {
  return ::CreateHardLinkA(name, of, nullptr) ? 0 : static_cast<long>(::GetLastError());
}

struct Rename {
  const char* from;
  const char* to;
  const FileFacts* drawing = nullptr;  // what `to` must still be before every try, if anything
  DWORD error = 0;
  Replaced how = Replaced::kDone;  // else `to` was no longer `drawing`: nothing was moved
  // For the backup's name: the file that must still stand under `to`
  // before every try (the older backup), or, with `empty`, none at all.
  const FileFacts* was = nullptr;
  bool empty = false;
};

// One rename that replaces what stands under `to` as a name (a link there
// is replaced, never followed); write-through returns only once the move
// is on disk. When it fails, `to` has not been touched. Every try, the
// first and each one after a pause, first checks that `to` is still the
// drawing as it was read: a file that another program put there while
// this one waited is newer than this run's.
bool renameheld(void* arg) {
  auto* r = static_cast<Rename*>(arg);
  constexpr int kTries = 20;
  constexpr DWORD kPauseMs = 50;
  for (int tried = 1;; ++tried) {
    if (r->drawing && (r->how = against(r->to, *r->drawing)) != Replaced::kDone) return false;
    if (r->was && !names(r->to, *r->was)) {
      r->how = Replaced::kChanged;
      r->error = ERROR_FILE_EXISTS;  // another file took the name meanwhile
      return false;
    }
    const DWORD replace = r->empty ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (::MoveFileExA(r->from, r->to, replace | MOVEFILE_WRITE_THROUGH)) return true;
    r->error = ::GetLastError();
    if (!held(r->error) || tried == kTries) return false;
    ::Sleep(kPauseMs);
  }
}

// Removes the entry `name` as a name. DeleteFile, or a handle's delete
// disposition, would follow a link planted under the name (Wine follows a
// POSIX one) and remove what it points to. Instead a new empty file of
// ours takes the name, as a rename that replaces the entry itself, and is
// then removed through its own handle. The spare carries the work mark,
// so that a run killed on the way leaves nothing that the next one keeps.
void removename(const char* name) {
  char spare[kPrivateName];
  privatename(spare);
  HANDLE h = ::CreateFileA(spare, DELETE | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           kWorkMark, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::size_t n = std::strlen(name);
  std::vector<char> info(sizeof(FILE_RENAME_INFO) + (n + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(n * sizeof(wchar_t));
  for (std::size_t i = 0; i < n; ++i) rename->FileName[i] = static_cast<unsigned char>(name[i]);
  const bool moved = ::SetFileInformationByHandle(h, FileRenameInfo, rename,
                                                  static_cast<DWORD>(info.size())) != 0;
  FILE_DISPOSITION_INFO gone{TRUE};
  ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  ::CloseHandle(h);
  if (!moved) ::DeleteFileA(spare);  // still under its own name, and ours
}

// True when the file under the private name `name` is certainly a work
// file that a Windows run left: marked as one, a plain file on a disk with
// that one name, and not the drawing. (A run still going holds the
// directory's mutex, which this run holds now.)
bool isleftover(const char* name, const FileFacts& drawing) {
  HANDLE h = openfacts(name);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FileFacts f;
  const bool ours = ::GetFileType(h) == FILE_TYPE_DISK && identify(h, f) &&
                    ::GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1 &&
                    (info.dwFileAttributes & kWorkMark) != 0 &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                              FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                    !samefile(f, drawing);
  ::CloseHandle(h);
  return ours;
}

// The entries of `dacl` that were not inherited, as their bytes in order,
// and whether the DACL inherits at all; a missing DACL (everyone may do
// anything) is a sealed one with no entry.
struct Rules {
  std::vector<unsigned char> own;
  DWORD count = 0;
  bool sealed = false;
  bool none = false;
};

// The rules of the open file `h`; the system's error, or 0.
DWORD rulesof(HANDLE h, Rules& r) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD e = ::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd);
  if (e != ERROR_SUCCESS) return e;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  r.sealed = ::GetSecurityDescriptorControl(sd, &control, &revision) &&
             (control & SE_DACL_PROTECTED) != 0;
  r.none = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* head = static_cast<const ACE_HEADER*>(ace);
    if ((head->AceFlags & INHERITED_ACE) != 0) continue;
    const auto* bytes = static_cast<const unsigned char*>(ace);
    r.own.insert(r.own.end(), bytes, bytes + head->AceSize);
    ++r.count;
  }
  ::LocalFree(sd);
  return 0;
}

// Wine gives every file a DACL made from its POSIX mode, and makes a mode
// again from a DACL that is set; the way back gives more than it got (a
// drawing of mode 0600 came back 0775), so under Wine the rights are
// never set, only compared.
bool underwine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The drawing's own access rules on the new work file `to`: the entries of
// its DACL that it did not inherit, and whether it inherits at all. A
// drawing whose rules all come from its directory needs nothing: the new
// file inherits the same. Gives the system's error, or 0.
DWORD copydacl(HANDLE from, HANDLE to) {
  Rules old, fresh;
  if (const DWORD e = rulesof(from, old); e != 0) return e;
  if (const DWORD e = rulesof(to, fresh); e != 0) return e;
  if (old.own == fresh.own && old.sealed == fresh.sealed && old.none == fresh.none) return 0;
  if (underwine()) return kNotUnderWine;
  const DWORD how = DACL_SECURITY_INFORMATION | (old.sealed || old.none
                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (old.none) {
    return ::SetSecurityInfo(to, SE_FILE_OBJECT, how, nullptr, nullptr, nullptr, nullptr);
  }
  std::vector<unsigned char> room(sizeof(ACL) + old.own.size() + 8);
  auto* acl = reinterpret_cast<PACL>(room.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(room.size()), ACL_REVISION_DS) ||
      (old.count > 0 && !::AddAce(acl, ACL_REVISION_DS, MAXDWORD, old.own.data(),
                                  static_cast<DWORD>(old.own.size())))) {
    return ::GetLastError();
  }
  return ::SetSecurityInfo(to, SE_FILE_OBJECT, how, nullptr, nullptr, acl, nullptr);
}

}  // namespace

// Marked work files only, and none that is a link, a directory, a pipe or
// the drawing; each goes as a name, so that nothing it might point to is
// touched, even if a link took the name since it was looked at. (A pipe
// or a directory has no mark: it is never opened.)
bool removeleftovers(const FileFacts& drawing, const char*) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(".quornel-*", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!isprivatename(found.cFileName) || (found.dwFileAttributes & kNotAFile) != 0 ||
        (found.dwFileAttributes & kWorkMark) == 0) {
      continue;
    }
    if (isleftover(found.cFileName, drawing)) removename(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return false;  // never a name of the drawing (isleftover)
}

std::uint64_t highestnumbered(const char* name) {
  std::uint64_t highest = 0;
  WIN32_FIND_DATAA found;
  const std::string pattern = std::string(name) + ".~*~";
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::uint64_t n = numberedof(found.cFileName, name);
    if (n > highest) highest = n;
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return highest;
}

// A link (a reparse point: a symbolic link, a junction) is never gone
// through, nor a directory replaced; a read-only file is not moved over.
unsigned long backupattributesrefusal(unsigned long attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kBackupIsLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kBackupIsDirectory;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return kBackupIsReadOnly;
  return 0;
}

bool canholdbackup(const InputFile& drawing, const char* backup, bool& taken, std::string& why) {
  DWORD error = backuprefusal(backup, &taken);
  FileFacts here;
  if (error == 0 && factsat(".", here) && drawing.facts().volume != here.volume) {
    error = kOtherVolume;
  }
  if (error != 0) why = words(error);
  return error == 0;
}

// What the current directory's volume gives this user, its quota
// included.
bool roomfor(std::uint64_t bytes, std::string& why) {
  ULARGE_INTEGER free{};
  if (!::GetDiskFreeSpaceExA(nullptr, &free, nullptr, nullptr)) return true;
  if (bytes <= free.QuadPart) return true;
  why = words(ERROR_DISK_FULL);
  return false;
}

WorkFile::~WorkFile() {
  if (owned_) guardwork(path_, Handle::none);  // the handle is about to go
  closehandle(handle_);
  if (owned_) ::DeleteFileA(path_);  // our own file, never a link
  unguardwork();
}

// A directory under the fallback name cannot be replaced by a file: the
// run refuses before it writes. Nor may the fallback name be the drawing
// itself under its only name, reached from the exchange file's name
// through a link: a failed replacement would put the new drawing in its
// place, a good one remove it, and the drawing would be left nowhere. (A
// hard link shares the drawing with the exchange file's name and may go.)
// Whatever else stands there is noted, so that only that one goes after
// the replacement.
bool WorkFile::create(const InputFile& drawing, const char* fallback) {
  closehandle(handle_);
  hasstale_ = false;
  FileFacts unused;
  DWORD own = 0;
  if (!identify(drawing.handle_.native(), unused, &own)) {
    what_ = drawing.path_;
    error_ = static_cast<long>(::GetLastError());
    return false;
  }
  attributes_ = own & kKeptAttributes;
  what_ = fallback;
  const DWORD attributes = ::GetFileAttributesA(fallback);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error_ = static_cast<long>(ERROR_ACCESS_DENIED);
      return false;
    }
    HANDLE h = openfacts(fallback);
    DWORD links = 0;
    hasstale_ = h != INVALID_HANDLE_VALUE && identify(h, stale_, nullptr, &links);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (hasstale_ && holdsdrawing(stale_, links, drawing.facts_, drawing.path_)) {
      hasstale_ = false;
      error_ = static_cast<long>(kHoldsDrawing);
      return false;
    }
  }
  what_ = nullptr;
  // A fresh private name, guarded before the file exists; shared with
  // nobody while it is written, with DELETE access so that an interrupt
  // can remove it while it is open, marked as a work file, and hidden, as
  // the name's dot makes it on POSIX, until commit() gives it the
  // drawing's own attributes.
  HANDLE h = INVALID_HANDLE_VALUE;
  error_ = underprivatename(path_, ERROR_FILE_EXISTS, [&](const char* name) -> long {
    guardwork(name, Handle::none);
    h = ::CreateFileA(name, GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                      kWorkMark | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 0;
    const long error = static_cast<long>(::GetLastError());
    unguardwork();
    return error;
  });
  if (error_ != 0) return false;
  handle_ = Handle(h);
  owned_ = true;
  guardwork(path_, handle_);
  if (!identify(h, facts_) || samefile(facts_, drawing.facts_)) {
    error_ = static_cast<long>(ERROR_ALREADY_EXISTS);
    return false;
  }
  // The drawing's rights from the start: the new drawing is never readable
  // by more people than the old one, not even while it is written.
  if (const DWORD e = copydacl(drawing.handle_.native(), h); e != ERROR_SUCCESS) {
    writereason(trf("{1}: the new drawing could not be given the access rights of the old one: {2}",
                    {drawing.path_, words(e)}));
  }
  return true;
}

bool WorkFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    if (!::WriteFile(handle_.native(), buf, want, &put, nullptr) || put == 0) {
      error_ = static_cast<long>(::GetLastError());
      return false;
    }
    buf += put;
    n -= put;
  }
  return true;
}

// Closed at once: Windows moves no file that is held open. The complete
// file gives up the work mark for the drawing's own attributes.
bool WorkFile::commit() {
  bool ok = ::FlushFileBuffers(handle_.native()) != 0;
  if (!ok) error_ = static_cast<long>(::GetLastError());
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
  basic.FileAttributes = attributes_ != 0 ? attributes_ : FILE_ATTRIBUTE_NORMAL;
  if (ok && !::SetFileInformationByHandle(handle_.native(), FileBasicInfo, &basic, sizeof basic)) {
    writereason(trf("the new drawing could not be given the attributes of the old one ({1})",
                    {words(::GetLastError())}));
  }
  guardwork(path_, Handle::none);  // from here an interrupt removes it by name
  if (!::CloseHandle(handle_.native()) && ok) {
    error_ = static_cast<long>(::GetLastError());
    ok = false;
  }
  handle_ = Handle::none;
  return ok;
}

bool WorkFile::name() { return true; }  // named from the start

bool WorkFile::isnamed(const char* path) const { return names(path, facts_); }

// MoveFileEx, not ReplaceFile: ReplaceFile keeps the old file's attributes
// and security, but where it fails part way it may leave the drawing under
// no name at all, which no right is worth.
Replaced WorkFile::settle(const char* to, const FileFacts& drawing) {
  Rename r{path_, to, &drawing};
  if (!renameheld(&r)) {
    if (r.how != Replaced::kDone) return r.how;
    error_ = static_cast<long>(r.error);
    return Replaced::kFailed;
  }
  owned_ = false;
  return Replaced::kDone;
}

// Where the fallback name cannot be had (a program holds temp.txt open),
// the file goes under a name of its own that is no private name, so that
// no later run, of either kind, takes it for a leftover: the private name
// without its dot, and ".txt" (never replacing anything there). Only
// where that fails too does it stay under the private name, which it
// keeps unmarked.
void WorkFile::keep(const char* fallback) {
  unguardwork();
  owned_ = false;
  kept_ = path_;
  Rename r{path_, fallback};
  if (renameheld(&r)) {
    kept_ = fallback;
    return;
  }
  const std::string own = std::string(path_ + 1) + ".txt";
  if (::MoveFileExA(path_, own.c_str(), MOVEFILE_WRITE_THROUGH)) kept_ = own;
}

// A second name for the drawing, private, checked to be the file the run
// read. Not where another program holds the drawing open without delete
// sharing: no name of it could then be removed again, and the drawing
// could not be replaced either.
Replaced WorkFile::linkbackup(const char* from, const FileFacts& drawing) {
  swapped_ = false;
  older_[0] = '\0';
  HANDLE probe = ::CreateFileA(from, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    error_ = static_cast<long>(::GetLastError());
    return Replaced::kFailed;
  }
  ::CloseHandle(probe);
  if (const long error = underprivatename(spare_, ERROR_ALREADY_EXISTS, [&](const char* name) {
        return hardlink(name, from);
      });
      error != 0) {
    error_ = error;
    return Replaced::kFailed;
  }
  if (!names(spare_, drawing)) {
    removename(spare_);
    spare_[0] = '\0';
    return Replaced::kChanged;
  }
  return Replaced::kDone;
}

// Windows has no swap of two names: the older backup, if one stands there,
// first gets a second, private name of its own, and the link is then moved
// over the backup's name, which it replaces as a name, checked before every
// try to be that older backup still (or, where none stood, to be free):
// what another program put there meanwhile is never replaced.
bool WorkFile::swapbackup(const char* backup, const FileFacts&) {
  bool taken = false;
  DWORD refused = backuprefusal(backup, &taken);  // what was refused at the start, planted since
  if (refused == 0 && taken) {
    refused = static_cast<DWORD>(underprivatename(
        older_, ERROR_ALREADY_EXISTS, [&](const char* name) { return hardlink(name, backup); }));
  }
  FileFacts older;
  if (refused == 0 && older_[0] != '\0' && !factsat(older_, older)) refused = ::GetLastError();
  Rename r{spare_, backup};
  r.was = older_[0] != '\0' ? &older : nullptr;
  r.empty = older_[0] == '\0';
  if (refused == 0 && renameheld(&r)) {
    spare_[0] = '\0';
    swapped_ = true;
    return true;
  }
  if (refused == 0) refused = r.error;
  error_ = static_cast<long>(refused);
  if (older_[0] != '\0') removename(older_);
  older_[0] = '\0';
  removename(spare_);
  spare_[0] = '\0';
  return false;
}

// A name of a drawing that another program holds (with delete sharing)
// cannot be replaced, but it can be moved: where the older backup cannot
// be moved back over the link, the link first moves aside to a private
// name, and goes from there.
void WorkFile::restorebackup(const char* backup, const FileFacts& drawing) {
  if (swapped_) {
    if (older_[0] != '\0') {
      Rename r{older_, backup};
      if (renameheld(&r)) {
        older_[0] = '\0';
      } else if (names(backup, drawing)) {
        privatename(spare_);
        if (!::MoveFileExA(backup, spare_, 0)) {
          spare_[0] = '\0';
        } else if (::MoveFileExA(older_, backup, MOVEFILE_WRITE_THROUGH)) {
          older_[0] = '\0';
          if (!::DeleteFileA(spare_)) removename(spare_);
          spare_[0] = '\0';
        } else {
          ::MoveFileExA(spare_, backup, 0);  // as it stood: the link under the backup's name
          spare_[0] = '\0';
        }
      }
    } else if (names(backup, drawing)) {
      // Moved aside first, as above, where the drawing is held.
      privatename(spare_);
      if (::MoveFileExA(backup, spare_, 0)) {
        if (!::DeleteFileA(spare_)) removename(spare_);
      } else {
        removename(backup);
      }
      spare_[0] = '\0';
    }
    swapped_ = false;
  }
  if (spare_[0] != '\0') removename(spare_);
  spare_[0] = '\0';
}

void WorkFile::dropolder() {
  if (older_[0] != '\0') removename(older_);
  older_[0] = '\0';
  swapped_ = false;
}

void WorkFile::removestale(const char* fallback) {
  if (hasstale_ && names(fallback, stale_)) removename(fallback);
}

std::string WorkFile::reason() const { return words(static_cast<DWORD>(error_)); }

}  // namespace quornel
