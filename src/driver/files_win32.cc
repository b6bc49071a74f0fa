// The files of the run on Windows, through the Win32 file API in binary:
// no C runtime stream and no text mode lies between these calls and the
// disk, so the bytes are those of the text-mode layer, as on every other
// platform. Names are passed as they stand, in the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "driver/files.h"

namespace quornel {

namespace {

// The handle is kept in the platform-neutral long long of files.h.
// INVALID_HANDLE_VALUE is (HANDLE)-1 and comes out as -1 on both 32 and
// 64 bits, the "no file" value the classes start with.
HANDLE handle(long long h) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
}
long long stored(HANDLE h) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(h)); }

void closehandle(long long& h) {
  if (handle(h) != INVALID_HANDLE_VALUE) ::CloseHandle(handle(h));
  h = stored(INVALID_HANDLE_VALUE);
}

// ReadFile and WriteFile count in DWORD; larger requests go in pieces.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

InputFile::~InputFile() { closehandle(handle_); }

bool InputFile::open(const char* path) {
  closehandle(handle_);
  // Others may read alongside, nobody may write meanwhile. A directory
  // cannot be opened this way (that needs FILE_FLAG_BACKUP_SEMANTICS), so
  // a directory named jwc_temp.txt fails here, at the open.
  HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  handle_ = stored(h);
  return h != INVALID_HANDLE_VALUE;
}

long long InputFile::read(char* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  if (!::ReadFile(handle(handle_), buf, want, &got, nullptr)) return -1;
  return got;  // 0 at the end of the file
}

bool InputFile::rewind() {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(handle(handle_), zero, nullptr, FILE_BEGIN) != 0;
}

OutputFile::~OutputFile() { closehandle(handle_); }

bool OutputFile::create(const char* path) {
  closehandle(handle_);
  // CREATE_ALWAYS creates the file or empties the one that is there; it
  // fails on a directory of that name.
  HANDLE h = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = stored(h);
  return h != INVALID_HANDLE_VALUE;
}

bool OutputFile::write(const char* buf, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    if (!::WriteFile(handle(handle_), buf, want, &put, nullptr) || put == 0) return false;
    buf += put;
    n -= put;
  }
  return true;
}

bool OutputFile::commit() {
  bool ok = ::FlushFileBuffers(handle(handle_)) != 0;
  ok = ::CloseHandle(handle(handle_)) != 0 && ok;
  handle_ = stored(INVALID_HANDLE_VALUE);
  return ok;
}

bool replacefile(const char* from, const char* to) {
  // One rename that replaces the old file; write-through returns only once
  // the move is on disk. When it fails, `to` has not been touched.
  //
  // A virus scanner or a search indexer often opens a file that was just
  // written for a moment, and Windows refuses to move a file onto, or away
  // from, a name that another process holds open. Such a refusal is tried
  // again for about a second before the replacement counts as failed.
  constexpr int kTries = 20;
  constexpr DWORD kPauseMs = 50;
  for (int tried = 1;; ++tried) {
    if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD e = ::GetLastError();
    bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
    if (!held || tried == kTries) return false;
    ::Sleep(kPauseMs);
  }
}

void removefile(const char* path) { ::DeleteFileA(path); }

}  // namespace quornel
