// What the Windows parts of the drawing and of the work file share: the
// run's own failure codes and their words, a file's facts from its handle,
// and the look at a name that opens nothing but its identity. For
// drawing/win32/drawing.cc and files/win32/files.cc alone.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "driver/drawing/drawing.h"
#include "driver/words/translate.h"
#include "driver/words/win32/words.h"

namespace quornel {

// handle.h declares its HANDLE without <windows.h>; it must be the same.
static_assert(std::is_same_v<Handle::Native, HANDLE>);

inline void closehandle(Handle& h) {
  if (h.valid()) ::CloseHandle(h.native());
  h = Handle::none;
}

// ReadFile and WriteFile count in DWORD; larger requests go in pieces.
inline constexpr std::size_t kMaxChunk = 1u << 30;

// Not system error codes (those have bit 29 clear): the exchange file is
// a device or a pipe, not a file on a disk; the backup's name is a link.
inline constexpr DWORD kNotRegular = 0x20000001;
// Nor this one: the drawing is read-only, and a run never writes a drawing
// that its owner marked so.
inline constexpr DWORD kReadOnly = 0x20000002;
// Nor this: Wine, which cannot set the drawing's rights (see copydacl).
inline constexpr DWORD kNotUnderWine = 0x20000003;
// Nor this: the fallback name is the drawing's only name (jwc_temp.txt is
// a link to it), which must not be removed.
inline constexpr DWORD kHoldsDrawing = 0x20000008;

// The attribute that marks a work file of a Windows run while it is
// written, and that the complete file gives up for the drawing's own: the
// leftover sweep removes no file without it. (Wine keeps it in an extended
// attribute; where the file system has none, nothing is marked and nothing
// swept.)
inline constexpr DWORD kWorkMark = FILE_ATTRIBUTE_SYSTEM;

// The drawing's attributes that the new drawing takes over. Read-only is
// not among them: such a drawing is never replaced.
inline constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Nor these: what keeps the backup's name from taking the backup.
inline constexpr DWORD kBackupIsLink = 0x20000004;
inline constexpr DWORD kBackupIsDirectory = 0x20000005;
// Nor these: a read-only file under the backup's name, which a move does
// not replace; a drawing on another volume than this directory, which can
// have no second name here.
inline constexpr DWORD kBackupIsReadOnly = 0x20000006;
inline constexpr DWORD kOtherVolume = 0x20000007;

// A virus scanner or a search indexer often opens a file that was just
// written for a moment, and Windows refuses to move a file onto, or away
// from, a name that another process holds open: such refusals are tried
// again for a while.
inline bool held(DWORD e) {
  return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
}

// The system's message (win32/words.h), or quornel's own for the
// failures it names itself.
inline std::string words(DWORD code) {
  if (code == kNotRegular) return tr("not a regular file");
  if (code == kReadOnly) return tr("the file is read-only, and a run leaves it as it is");
  if (code == kNotUnderWine) {
    return tr("Wine cannot give a file the rights of another, so it has those of a new file");
  }
  if (code == kHoldsDrawing) return tr("holds the drawing itself, which jwc_temp.txt links to");
  if (code == kBackupIsLink) return tr("a symbolic link, which a backup never goes through");
  if (code == kBackupIsDirectory) return tr("a directory, which a backup cannot replace");
  if (code == kBackupIsReadOnly) {
    return tr("the file is read-only, and a run leaves it as it is");
  }
  if (code == kOtherVolume) {
    return tr("jwc_temp.txt links to a file on another file system, which can have no second "
              "name in this directory");
  }
  if (code == 0) code = ERROR_GEN_FAILURE;
  return systemwords(code);
}

// A Windows time (100 ns steps since 1601) in nanoseconds since 1970.
inline std::int64_t nanoseconds(std::uint64_t ticks) {
  constexpr std::uint64_t k1970 = 116444736000000000ULL;
  return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(k1970)) * 100;
}

inline std::uint64_t ticks(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The file's identity, its size and its times. The time of the last
// change of any kind (attributes and rights too) comes from the basic
// information where the system gives it; otherwise that of the last write
// stands for it. `attributes` and `links`, if asked for, get the file's
// attributes and its number of names.
inline bool identify(HANDLE h, FileFacts& f, DWORD* attributes = nullptr, DWORD* links = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  f.volume = info.dwVolumeSerialNumber;
  f.index = ticks(info.nFileIndexHigh, info.nFileIndexLow);
  f.size = ticks(info.nFileSizeHigh, info.nFileSizeLow);
  f.modified = nanoseconds(ticks(info.ftLastWriteTime.dwHighDateTime,
                                 info.ftLastWriteTime.dwLowDateTime));
  FILE_BASIC_INFO basic;
  f.changed = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                  ? nanoseconds(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart))
                  : f.modified;
  if (attributes) *attributes = info.dwFileAttributes;
  if (links) *links = info.nNumberOfLinks;
  return true;
}

// `path` opened for its identity alone, shared with everyone; a directory
// too. INVALID_HANDLE_VALUE when there is nothing under the name.
inline HANDLE openfacts(const char* path, DWORD access = FILE_READ_ATTRIBUTES) {
  return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace quornel
