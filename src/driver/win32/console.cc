// Standard output on Windows. Bytes go out through WriteFile as they
// stand: no C runtime text mode, so a redirected output holds the same
// bytes as on every other platform, and a console shows them in its output
// code page (Shift-JIS on a Japanese system, where the banner's stars are
// 0x81 0x99).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "driver/console.h"

namespace quornel {

namespace {

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

void writeall(HANDLE h, std::string_view s) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!s.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(s.size() < (1u << 30) ? s.size() : (1u << 30));
    if (!::WriteFile(h, s.data(), want, &put, nullptr) || put == 0) return;  // nowhere left to report to
    s.remove_prefix(put);
  }
}

void cursorhome() {
  HANDLE h = output();
  DWORD mode;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return;
  // The top left cell of the window the user sees: the screen buffer holds
  // the lines scrolled away above it, and its own cell 0,0 may lie far up.
  COORD home{0, 0};
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(h, &info)) home = {info.srWindow.Left, info.srWindow.Top};
  ::SetConsoleCursorPosition(h, home);
}

}  // namespace

void writebanner(std::string_view sjis) {
  cursorhome();
  writeconsole(sjis);
}

void writeconsole(std::string_view s) { writeall(output(), s); }

void writereason(std::string_view line) {
  std::string all = "quornel: ";
  all.append(line);
  all += "\r\n";
  writeall(::GetStdHandle(STD_ERROR_HANDLE), all);
}

}  // namespace quornel
