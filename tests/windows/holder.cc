// A program that holds a file open the way a virus scanner or a viewer
// does, for the end-to-end tests of the Windows build under Wine:
//   quornel_holder FILE HELD RELEASE [write] [delete]
// opens FILE for reading (with "write": for reading and writing, as an
// editor that keeps its file open does), sharing reading and writing but
// not deletion (so that nobody may move another file onto its name; with
// "delete", sharing deletion too, as some viewers do), creates HELD once
// it holds it, and lets go when RELEASE exists, or after two minutes at
// the most. Exit status 0, or 1 when FILE cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) return 2;
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  for (int i = 4; i < argc; ++i) {
    if (lstrcmpA(argv[i], "write") == 0) {
      access |= GENERIC_WRITE;
    } else if (lstrcmpA(argv[i], "delete") == 0) {
      share |= FILE_SHARE_DELETE;
    } else {
      return 2;
    }
  }
  HANDLE h = ::CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  HANDLE held = ::CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  for (int waited = 0; waited < 120000; waited += 20) {
    if (::GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(20);
  }
  ::CloseHandle(h);
  return 0;
}
