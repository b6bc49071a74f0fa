// The drawing on Windows, through the Win32 file API in binary: the
// directory's mutex, a file's facts, the one open of the exchange file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/drawing/drawing.h"
#include "driver/drawing/win32/system.h"

namespace quornel {

namespace {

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

bool factsat(const char* path, FileFacts& now) {
  HANDLE h = openfacts(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = identify(h, now);
  ::CloseHandle(h);
  return known;
}

bool names(const char* path, const FileFacts& f) {
  FileFacts now;
  return factsat(path, now) && samefile(now, f);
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

namespace {

// After a sharing violation: true when the file opens for reading once
// writers are shared with, so that what kept the run out is a program
// that has it open for writing (and lets others read), not one that
// keeps every reader out.
bool sharedforwriting(const char* path) {
  HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

}  // namespace

// Others may read alongside, nobody may write or delete it meanwhile. A
// program that holds it open for writing (the host still saving it) is
// waited for a few seconds, then named as the reason. A directory cannot be opened this way (that
// needs FILE_FLAG_BACKUP_SEMANTICS), so a directory named jwc_temp.txt
// fails here, at the open; a device or a pipe opens and is refused.
bool InputFile::open(const char* path) {
  closehandle(handle_);
  path_ = path;
  given_ = 0;
  atend_ = false;
  heldforwriting_ = false;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tried = 1;; ++tried) {
    h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    error_ = static_cast<long>(::GetLastError());
    if (error_ == ERROR_SHARING_VIOLATION && tried == 100) heldforwriting_ = sharedforwriting(path);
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

bool InputFile::retake() {
  if (identify(handle_.native(), facts_)) return true;
  error_ = static_cast<long>(::GetLastError());
  return false;
}

// The directory's mutex keeps every run on this machine apart, and the
// share mode of the open keeps writers out: no lock of the file's own.
Lock InputFile::lock(Patience&) { return Lock::kNone; }

// A read-only drawing is refused: its owner said it is not to be written,
// and replacing it would put a writable file in its place. Rules of its
// DACL that forbid the runner to write are left to the move, which the
// system then refuses (the drawing stays, the new one is kept). Where the
// attributes cannot be read, nothing is known against writing: the run
// goes on, and the drawing is as safe as ever, since the work file needs
// the same facts of the open drawing before it is made, and a read-only
// drawing refuses the move.
bool InputFile::maywrite() {
  FileFacts unused;
  DWORD attributes = 0;
  if (!identify(handle_.native(), unused, &attributes)) return true;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  error_ = static_cast<long>(kReadOnly);
  return false;
}

// The open allows no write sharing: no program can open the drawing for
// writing while the run holds it, and one that had it open already made
// the open fail (heldforwriting()).
bool InputFile::watch() { return true; }

bool InputFile::writtenmeanwhile() const { return false; }

// The runner owns every file it makes, and gives the new drawing the old
// one's DACL: there is no owner to keep.
bool InputFile::maykeepowner(std::string&) const { return true; }

bool InputFile::isnamed(const char* path) const { return names(path, facts_); }

long long InputFile::read(char* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  if (!::ReadFile(handle_.native(), buf, want, &got, nullptr)) {
    error_ = static_cast<long>(::GetLastError());
    return -1;
  }
  given_ += got;
  if (got == 0 && n > 0) atend_ = true;
  return got;  // 0 at the end of the file
}

bool InputFile::rewind() {
  given_ = 0;
  atend_ = false;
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

}  // namespace quornel
