// A program that holds a file open the way a virus scanner or a viewer
// does, for the end-to-end tests of the Windows build under Wine:
//   quornel_holder FILE HELD RELEASE [write]
// opens FILE for reading (with "write": for reading and writing, as an
// editor that keeps its file open does), sharing reading and writing but
// not deletion (so that nobody may move another file onto its name),
// creates HELD once it holds it, and lets go when RELEASE exists, or after
// two minutes at the most. Exit status 0, or 1 when FILE cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && lstrcmpA(argv[4], "write") == 0)) return 2;
  const DWORD access = argc == 5 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE h = ::CreateFileA(argv[1], access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
