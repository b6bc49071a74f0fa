// The files of the run on Windows, through the Win32 file API in binary:
// no C runtime stream and no text mode lies between these calls and the
// disk, so the bytes are those of the text-mode layer, as on every other
// platform. Names are passed as they stand, in the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/files.h"
#include "driver/interrupt.h"

namespace quornel {

namespace {

// The handle is kept in the platform-neutral long long of files.h.
// INVALID_HANDLE_VALUE is (HANDLE)-1 and comes out as -1 on both 32 and
// 64 bits, the "no file" value the classes start with.
HANDLE handle(long long h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }
long long stored(HANDLE h) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(h)); }

void closehandle(long long& h) {
  if (handle(h) != INVALID_HANDLE_VALUE && handle(h) != nullptr) ::CloseHandle(handle(h));
  h = stored(INVALID_HANDLE_VALUE);
}

// ReadFile and WriteFile count in DWORD; larger requests go in pieces.
constexpr std::size_t kMaxChunk = 1u << 30;

// Not a system error code (those have bit 29 clear): the exchange file is
// a device or a pipe, not a file on a disk.
constexpr DWORD kNotRegular = 0x20000001;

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

struct Rename {
  const char* from;
  const char* to;
  DWORD error = 0;
};

// One rename that replaces the old file; write-through returns only once
// the move is on disk. When it fails, `to` has not been touched.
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

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) {
    ::ReleaseMutex(handle(handle_));
    ::CloseHandle(handle(handle_));
  }
}

// A mutex named after the directory's volume serial and file index, which
// every run in the same directory finds under the same name: a second run
// waits on it. The system releases it when a run ends, however it ends
// (the next one then gets it as abandoned, which is as good). Runs on
// another machine, on a shared directory, do not see it.
bool DirectoryLock::acquire() {
  HANDLE dir = ::CreateFileA(".", FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  FileFacts f;
  bool known = identify(dir, f);
  ::CloseHandle(dir);
  if (!known) return false;
  char name[80];
  std::snprintf(name, sizeof name, "Local\\quornel-%08llx-%016llx",
                static_cast<unsigned long long>(f.volume),
                static_cast<unsigned long long>(f.index));
  HANDLE m = ::CreateMutexA(nullptr, FALSE, name);
  if (m == nullptr) return false;
  DWORD got = ::WaitForSingleObject(m, INFINITE);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    ::CloseHandle(m);
    return false;
  }
  handle_ = stored(m);
  return true;
}

InputFile::~InputFile() { closehandle(handle_); }

// Others may read alongside, nobody may write or delete it meanwhile. A
// program that holds it open for writing (the host still saving it) is
// waited for a few seconds. A directory cannot be opened this way (that
// needs FILE_FLAG_BACKUP_SEMANTICS), so a directory named jwc_temp.txt
// fails here, at the open; a device or a pipe opens and is refused.
bool InputFile::open(const char* path) {
  closehandle(handle_);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tried = 1;; ++tried) {
    h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    error_ = static_cast<long>(::GetLastError());
    if (error_ != ERROR_SHARING_VIOLATION || tried == 100) return false;
    ::Sleep(50);
  }
  handle_ = stored(h);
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

long long InputFile::read(char* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  if (!::ReadFile(handle(handle_), buf, want, &got, nullptr)) {
    error_ = static_cast<long>(::GetLastError());
    return -1;
  }
  return got;  // 0 at the end of the file
}

bool InputFile::rewind() {
  LARGE_INTEGER zero{};
  if (::SetFilePointerEx(handle(handle_), zero, nullptr, FILE_BEGIN)) return true;
  error_ = static_cast<long>(::GetLastError());
  return false;
}

void InputFile::close() { closehandle(handle_); }

std::string InputFile::reason() const { return words(static_cast<DWORD>(error_)); }

WorkFile::~WorkFile() {
  if (path_ != nullptr) guardwork(path_, -1);  // the handle is about to go
  closehandle(handle_);
  if (path_ != nullptr) ::DeleteFileA(path_);
  unguardwork();
}

// The name is removed first, whatever it is (DeleteFile removes a symbolic
// link, not its target); then the file is created new, shared with nobody
// while it is written, and with DELETE access so that an interrupt can
// remove it while it is open. Attributes are the platform's: the
// replacement gives the new file its own.
bool WorkFile::create(const char* path, const FileFacts& like) {
  closehandle(handle_);
  guardwork(path, -1);
  if (!::DeleteFileA(path) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    error_ = static_cast<long>(::GetLastError());
    unguardwork();
    return false;
  }
  HANDLE h = ::CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = static_cast<long>(::GetLastError());
    unguardwork();
    return false;
  }
  handle_ = stored(h);
  path_ = path;
  guardwork(path, handle_);
  FileFacts mine;
  if (!identify(h, mine) || (mine.volume == like.volume && mine.index == like.index)) {
    error_ = static_cast<long>(ERROR_ALREADY_EXISTS);
    guardwork(path, -1);
    closehandle(handle_);
    path_ = nullptr;  // the name is the drawing's: never removed
    unguardwork();
    return false;
  }
  return true;
}

bool WorkFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    if (!::WriteFile(handle(handle_), buf, want, &put, nullptr) || put == 0) {
      error_ = static_cast<long>(::GetLastError());
      return false;
    }
    buf += put;
    n -= put;
  }
  return true;
}

bool WorkFile::commit() {
  bool ok = ::FlushFileBuffers(handle(handle_)) != 0;
  if (!ok) error_ = static_cast<long>(::GetLastError());
  guardwork(path_, -1);  // from here an interrupt removes it by name
  if (!::CloseHandle(handle(handle_)) && ok) {
    error_ = static_cast<long>(::GetLastError());
    ok = false;
  }
  handle_ = stored(INVALID_HANDLE_VALUE);
  return ok;
}

bool WorkFile::replace(const char* to) {
  Rename r{path_, to};
  const bool done = path_ != nullptr && settlework(renameheld, &r);
  if (!done) error_ = static_cast<long>(path_ != nullptr ? r.error : ERROR_INVALID_HANDLE);
  path_ = nullptr;  // replaced, or kept complete beside the old drawing
  return done;
}

std::string WorkFile::reason() const { return words(static_cast<DWORD>(error_)); }

}  // namespace quornel
