// Standard output on Windows. Bytes go out through WriteFile as they
// stand: no C runtime text mode, so a redirected output holds the same
// bytes as on every other platform, and a console shows them in its output
// code page (Shift-JIS on a Japanese system, where the banner's stars are
// 0x81 0x99).
//
// The words for people (the reasons on standard error, the help, the
// version, the report of a dry run) are UTF-8 (win32/words.h). To a
// console they go as UTF-16 through WriteConsoleW, which shows them
// whatever the console's code page, font and mode make of bytes;
// redirected, in the console's output code page (the ANSI one with no
// console), as the system's own programs write theirs, a character that
// code page lacks as "?".
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "driver/words/console.h"
#include "driver/words/translate.h"
#include "words.h"

namespace quornel {

namespace {

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

bool isconsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// Writes all of `s`; gives 0, or the error that stopped it.
DWORD writeall(HANDLE h, std::string_view s) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!s.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(s.size() < (1u << 30) ? s.size() : (1u << 30));
    if (!::WriteFile(h, s.data(), want, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    s.remove_prefix(put);
  }
  return 0;
}

// `s`, in code page `cp`, as UTF-16 through WriteConsoleW to the console
// `h`. Gives 0, or the error that stopped it.
DWORD writewide(HANDLE h, UINT cp, std::string_view s) {
  const int n = s.size() < (1u << 28) ? static_cast<int>(s.size()) : -1;
  const int wide = n > 0 ? ::MultiByteToWideChar(cp, 0, s.data(), n, nullptr, 0) : 0;
  if (wide <= 0) return writeall(h, s);
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(cp, 0, s.data(), n, w.data(), wide);
  for (std::size_t at = 0; at < w.size();) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(w.size() - at < 8192 ? w.size() - at : 8192);
    if (!::WriteConsoleW(h, w.data() + at, want, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    at += put;
  }
  return 0;
}

// The UTF-8 `s` in code page `cp`, "?" for a character it lacks.
std::string incodepage(UINT cp, std::string_view s) {
  if (cp == CP_UTF8 || s.empty()) return std::string(s);
  const int n = s.size() < (1u << 28) ? static_cast<int>(s.size()) : (1 << 28);
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), n, nullptr, 0);
  if (wide <= 0) return std::string(s);
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), n, w.data(), wide);
  const int len = ::WideCharToMultiByte(cp, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  if (len > 0) ::WideCharToMultiByte(cp, 0, w.data(), wide, out.data(), len, nullptr, nullptr);
  return out;
}

// Words for people, UTF-8: as UTF-16 through WriteConsoleW to a console,
// else in the output code page. Gives 0, or the error that stopped it.
DWORD writepeople(HANDLE h, std::string_view s) {
  if (isconsole(h) && !s.empty()) return writewide(h, CP_UTF8, s);
  UINT cp = ::GetConsoleOutputCP();
  if (cp == 0) cp = ::GetACP();
  return writeall(h, incodepage(cp, s));
}

// `text` with each "\n" as CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Makes the line the cursor stands on (or the next one, when the cursor
// is not at the start of its line) the top line of the window, and puts
// the cursor at its left: the banner then stands at the top left of the
// window the user sees without writing over a line already shown there.
// Line feeds written from the window's last line scroll it: the window
// moves down the screen buffer, or the buffer's lines move up where the
// window is at its end; either way, one line for each line feed. (The
// buffer's own cell 0,0 may lie far up, among the lines scrolled away.)
void cursorhome(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info)) {
    ::SetConsoleCursorPosition(h, COORD{0, 0});
    return;
  }
  const SMALL_RECT window = info.srWindow;
  const int row = info.dwCursorPosition.Y + (info.dwCursorPosition.X > window.Left ? 1 : 0);
  const int scroll = row - window.Top;
  if (scroll > 0) {
    ::SetConsoleCursorPosition(h, COORD{window.Left, window.Bottom});
    const std::wstring feeds(static_cast<std::size_t>(scroll), L'\n');
    DWORD put = 0;
    ::WriteConsoleW(h, feeds.data(), static_cast<DWORD>(feeds.size()), &put, nullptr);
    if (::GetConsoleScreenBufferInfo(h, &info)) {
      ::SetConsoleCursorPosition(h, COORD{info.srWindow.Left, info.srWindow.Top});
      return;
    }
  }
  ::SetConsoleCursorPosition(h, COORD{window.Left, window.Top});
}

}  // namespace

// Redirected, the banner is the host's bytes as they stand. On a console
// it goes to the top left of the window, in UTF-16 (so that its stars
// show whatever the console's code page), and its line is ended, so that
// the warnings and the message after it start on lines of their own.
void writebanner(std::string_view sjis) {
  HANDLE h = output();
  if (!isconsole(h)) return writeconsole(sjis);
  cursorhome(h);
  writewide(h, 932, std::string(sjis) + "\r\n");  // its stars whatever the console's code page
}

void writeconsole(std::string_view s) { writeall(output(), s); }  // errors: nowhere to report

bool writelines(std::string_view text, std::string& why) {
  const DWORD error = writepeople(output(), crlf(text));
  // A pipe whose reader has closed it: "broken", "being closed", or (under
  // Wine) "not connected".
  const bool gone =
      error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
  if (error != 0 && !gone) why = systemwords(error);
  return error == 0;
}

void writeerror(std::string_view line) {
  writepeople(::GetStdHandle(STD_ERROR_HANDLE), crlf(line) + "\r\n");
}

void writereason(std::string_view line) {
  std::string all = "quornel: ";
  all.append(line);
  all += "\r\n";
  writepeople(::GetStdHandle(STD_ERROR_HANDLE), all);
}

// A Windows program gets its arguments in UTF-16 and speaks the user's UI
// language: no locale to set.
bool localevariables() { return false; }

std::string documentationhelp() {
  return tr("Full documentation: README.txt (in Japanese: README-ja.txt)\n");
}

}  // namespace quornel
