// The files of the run on Windows, through the Win32 file API in binary:
// no C runtime stream and no text mode lies between these calls and the
// disk, so the bytes are those of the text-mode layer, as on every other
// platform. Names are passed as they stand, in the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/files.h"
#include "driver/interrupt.h"
#include "driver/translate.h"
#include "driver/worknames.h"

namespace quornel {

namespace {

// handle.h declares its HANDLE without <windows.h>; it must be the same.
static_assert(std::is_same_v<Handle::Native, HANDLE>);

void closehandle(Handle& h) {
  if (h.valid()) ::CloseHandle(h.native());
  h = Handle::none;
}

// ReadFile and WriteFile count in DWORD; larger requests go in pieces.
constexpr std::size_t kMaxChunk = 1u << 30;

// Not system error codes (those have bit 29 clear): the exchange file is
// a device or a pipe, not a file on a disk; the backup's name is a link.
constexpr DWORD kNotRegular = 0x20000001;
constexpr DWORD kBackupIsLink = 0x20000002;
constexpr DWORD kBackupIsDirectory = 0x20000003;

// A virus scanner or a search indexer often opens a file that was just
// written for a moment, and Windows refuses to move a file onto, or away
// from, a name that another process holds open: such refusals are tried
// again for a while.
bool held(DWORD e) {
  return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
}

// The system's message in the console's code page (the ANSI one when no
// console is attached), without its line end.
std::string words(DWORD code) {
  if (code == kNotRegular) return "not a regular file";
  if (code == kBackupIsLink) return tr("a symbolic link, which a backup never goes through");
  if (code == kBackupIsDirectory) return tr("a directory, which a backup cannot replace");
  if (code == 0) code = ERROR_GEN_FAILURE;
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0) {
    UINT cp = ::GetConsoleOutputCP();
    if (cp == 0) cp = CP_ACP;
    int len = ::WideCharToMultiByte(cp, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    if (len > 0)
      ::WideCharToMultiByte(cp, 0, text, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  }
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  if (out.empty()) {
    char num[32];
    std::snprintf(num, sizeof num, "error %lu", static_cast<unsigned long>(code));
    out = num;
  }
  return out;
}

bool identify(HANDLE h, FileFacts& f) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  f.volume = info.dwVolumeSerialNumber;
  f.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool same(const FileFacts& a, const FileFacts& b) {
  return a.volume == b.volume && a.index == b.index;
}

// `path` opened for its identity alone, shared with everyone; a directory
// too. INVALID_HANDLE_VALUE when there is nothing under the name.
HANDLE openfacts(const char* path, DWORD access = FILE_READ_ATTRIBUTES) {
  return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes the entry `path` itself through a handle of its own: a link
// there goes, never what it points to.
void removeentry(const char* path) {
  HANDLE h = openfacts(path, DELETE | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO gone{TRUE};
  ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  ::CloseHandle(h);
}

// What keeps the backup's name from taking the backup, or 0: a directory,
// or a link (a reparse point). `taken` tells whether anything stands there.
DWORD backuprefusal(const char* backup, bool* taken = nullptr) {
  if (taken != nullptr) *taken = false;
  const DWORD attributes = ::GetFileAttributesA(backup);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 0 : e;
  }
  if (taken != nullptr) *taken = true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kBackupIsLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kBackupIsDirectory;
  return 0;
}

// The hidden attribute, which the work file has while it is ours, off
// again before the file is the drawing or temp.txt. A failure leaves a
// hidden file that reads as well as any.
void unhide(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    ::SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  }
}

struct Rename {
  const char* from;
  const char* to;
  DWORD error = 0;
};

// One rename that replaces what stands under `to` as a name (a link there
// is replaced, never followed); write-through returns only once the move
// is on disk. When it fails, `to` has not been touched.
bool renameheld(void* arg) {
  auto* r = static_cast<Rename*>(arg);
  constexpr int kTries = 20;
  constexpr DWORD kPauseMs = 50;
  for (int tried = 1;; ++tried) {
    if (::MoveFileExA(r->from, r->to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    r->error = ::GetLastError();
    if (!held(r->error) || tried == kTries) return false;
    ::Sleep(kPauseMs);
  }
}

// Waits on `m` within the run's patience: at once first, then in steps.
Lock waitmutex(HANDLE m, Patience& patience) {
  for (DWORD ms = 0;;) {
    const DWORD got = ::WaitForSingleObject(m, ms);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return Lock::kHeld;
    if (got != WAIT_TIMEOUT) return Lock::kNone;
    ms = static_cast<DWORD>(patience.next(std::chrono::milliseconds(1000)).count());
    if (ms == 0) return Lock::kGaveUp;
  }
}

}  // namespace

bool names(const char* path, const FileFacts& f) {
  HANDLE h = openfacts(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  FileFacts now;
  const bool known = identify(h, now);
  ::CloseHandle(h);
  return known && same(now, f);
}

// Files only, and none that is a link or the drawing: each goes by its
// own handle, so that nothing it might point to is touched.
void removeleftovers(const FileFacts& drawing) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(".quornel-*", &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!isprivatename(found.cFileName) || (found.dwFileAttributes & kNotAFile) != 0) continue;
    HANDLE h = openfacts(found.cFileName, DELETE | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) continue;
    FileFacts f;
    if (identify(h, f) && !same(f, drawing)) {
      FILE_DISPOSITION_INFO gone{TRUE};
      ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    ::CloseHandle(h);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

DirectoryLock::~DirectoryLock() {
  if (handle_.valid()) {
    ::ReleaseMutex(handle_.native());
    ::CloseHandle(handle_.native());
  }
}

// A mutex named after the directory's volume serial and file index, which
// every run in the same directory finds under the same name: a second run
// waits on it. The system releases it when a run ends, however it ends
// (the next one then gets it as abandoned, which is as good). Runs on
// another machine, on a shared directory, do not see it.
Lock DirectoryLock::acquire(Patience& patience) {
  HANDLE dir = openfacts(".");
  if (dir == INVALID_HANDLE_VALUE) return Lock::kNone;
  FileFacts f;
  bool known = identify(dir, f);
  ::CloseHandle(dir);
  if (!known) return Lock::kNone;
  char name[80];
  std::snprintf(name, sizeof name, "Local\\quornel-%08llx-%016llx",
                static_cast<unsigned long long>(f.volume),
                static_cast<unsigned long long>(f.index));
  HANDLE m = ::CreateMutexA(nullptr, FALSE, name);
  if (m == nullptr) return Lock::kNone;
  const Lock got = waitmutex(m, patience);
  if (got == Lock::kHeld) {
    handle_ = Handle(m);
  } else {
    ::CloseHandle(m);
  }
  return got;
}

InputFile::~InputFile() { closehandle(handle_); }

// Others may read alongside, nobody may write or delete it meanwhile. A
// program that holds it open for writing (the host still saving it) is
// waited for a few seconds. A directory cannot be opened this way (that
// needs FILE_FLAG_BACKUP_SEMANTICS), so a directory named jwc_temp.txt
// fails here, at the open; a device or a pipe opens and is refused.
bool InputFile::open(const char* path) {
  closehandle(handle_);
  path_ = path;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tried = 1;; ++tried) {
    h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    error_ = static_cast<long>(::GetLastError());
    if (error_ != ERROR_SHARING_VIOLATION || tried == 100) return false;
    ::Sleep(50);
  }
  handle_ = Handle(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    error_ = static_cast<long>(kNotRegular);
  } else if (!identify(h, facts_)) {
    error_ = static_cast<long>(::GetLastError());
  } else {
    return true;
  }
  closehandle(handle_);
  return false;
}

// The directory's mutex keeps every run on this machine apart, and the
// share mode of the open keeps writers out: no lock of the file's own.
Lock InputFile::lock(Patience&) { return Lock::kNone; }

bool InputFile::isnamed(const char* path) const { return names(path, facts_); }

long long InputFile::read(char* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  if (!::ReadFile(handle_.native(), buf, want, &got, nullptr)) {
    error_ = static_cast<long>(::GetLastError());
    return -1;
  }
  return got;  // 0 at the end of the file
}

bool InputFile::rewind() {
  LARGE_INTEGER zero{};
  if (::SetFilePointerEx(handle_.native(), zero, nullptr, FILE_BEGIN)) return true;
  error_ = static_cast<long>(::GetLastError());
  return false;
}

void InputFile::close() { closehandle(handle_); }

std::string InputFile::reason() const { return words(static_cast<DWORD>(error_)); }

// A file with the read-only attribute cannot be replaced by a rename.
bool InputFile::replaceable() {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle_.native(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error_ = static_cast<long>(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool canholdbackup(const char* backup, bool& taken, std::string& why) {
  const DWORD error = backuprefusal(backup, &taken);
  if (error != 0) why = words(error);
  return error == 0;
}

WorkFile::~WorkFile() {
  if (owned_) guardwork(path_, Handle::none);  // the handle is about to go
  closehandle(handle_);
  if (owned_) ::DeleteFileA(path_);  // our own file, never a link
  unguardwork();
}

// A directory under the fallback name cannot be replaced by a file: the
// run refuses before it writes. Whatever else stands there is noted, so
// that only that one goes after the replacement.
bool WorkFile::create(const InputFile& drawing, const char* fallback) {
  closehandle(handle_);
  what_ = fallback;
  hasstale_ = false;
  const DWORD attributes = ::GetFileAttributesA(fallback);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error_ = static_cast<long>(ERROR_ACCESS_DENIED);
      return false;
    }
    HANDLE h = openfacts(fallback);
    hasstale_ = h != INVALID_HANDLE_VALUE && identify(h, stale_);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  what_ = "work file";
  // A fresh private name, guarded before the file exists; shared with
  // nobody while it is written, and with DELETE access so that an
  // interrupt can remove it while it is open. Hidden, as the name's dot
  // makes it on POSIX, until it takes its place.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE; ++tries) {
    privatename(path_);
    guardwork(path_, Handle::none);
    h = ::CreateFileA(path_, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    error_ = static_cast<long>(::GetLastError());
    unguardwork();
    if (error_ != ERROR_FILE_EXISTS || tries == 100) return false;
  }
  handle_ = Handle(h);
  owned_ = true;
  guardwork(path_, handle_);
  if (!identify(h, facts_) || same(facts_, drawing.facts_)) {
    error_ = static_cast<long>(ERROR_ALREADY_EXISTS);
    return false;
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

// Closed at once: Windows moves no file that is held open.
bool WorkFile::commit() {
  bool ok = ::FlushFileBuffers(handle_.native()) != 0;
  if (!ok) error_ = static_cast<long>(::GetLastError());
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
Replaced WorkFile::settle(const char* to, const FileFacts&) {
  unhide(path_);
  Rename r{path_, to};
  if (!settlework(renameheld, &r)) {
    error_ = static_cast<long>(r.error);
    return Replaced::kFailed;
  }
  owned_ = false;
  return Replaced::kDone;
}

void WorkFile::keep(const char* fallback) {
  unguardwork();
  owned_ = false;
  kept_ = path_;
  unhide(path_);
  Rename r{path_, fallback};
  if (renameheld(&r)) kept_ = fallback;
}

// A second name for the drawing, private at first, checked to be the file
// the run read, then moved over the backup's name, which it replaces as a
// name (an older backup in one step). A backup that already is this
// drawing may leave the private name standing: it goes through its own
// handle.
Replaced WorkFile::linkbackup(const char* from, const FileFacts& drawing, const char* backup) {
  char spare[kPrivateName];
  for (int tries = 0;; ++tries) {
    privatename(spare);
    if (::CreateHardLinkA(spare, from, nullptr)) break;
    error_ = static_cast<long>(::GetLastError());
    if (error_ != ERROR_ALREADY_EXISTS || tries == 100) return Replaced::kFailed;
  }
  if (!names(spare, drawing)) {
    removeentry(spare);
    return Replaced::kChanged;
  }
  DWORD refused = backuprefusal(backup);  // what was refused at the start, planted since
  Rename r{spare, backup};
  if (refused == 0 && !renameheld(&r)) refused = r.error;
  if (refused != 0) {
    error_ = static_cast<long>(refused);
    removeentry(spare);
    return Replaced::kFailed;
  }
  if (names(spare, drawing)) removeentry(spare);
  return Replaced::kDone;
}

// DeleteFile would follow a link planted under the name (Wine follows a
// POSIX one) and remove what it points to. Instead a new empty file of
// ours takes the name, as a rename that replaces the entry itself, and is
// then removed through its own handle.
void WorkFile::removestale(const char* fallback) {
  if (!hasstale_ || !names(fallback, stale_)) return;
  char spare[kPrivateName];
  privatename(spare);
  HANDLE h = ::CreateFileA(spare, DELETE | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::size_t n = std::strlen(fallback);
  std::vector<char> info(sizeof(FILE_RENAME_INFO) + (n + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(n * sizeof(wchar_t));
  for (std::size_t i = 0; i < n; ++i) rename->FileName[i] = static_cast<unsigned char>(fallback[i]);
  const bool moved = ::SetFileInformationByHandle(h, FileRenameInfo, rename,
                                                  static_cast<DWORD>(info.size())) != 0;
  FILE_DISPOSITION_INFO gone{TRUE};
  ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  ::CloseHandle(h);
  if (!moved) ::DeleteFileA(spare);  // still under its own name, and ours
}

std::string WorkFile::reason() const { return words(static_cast<DWORD>(error_)); }

}  // namespace quornel
