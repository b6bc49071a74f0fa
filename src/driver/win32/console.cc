// Standard output on Windows. Bytes go out through WriteFile as they
// stand: no C runtime text mode, so a redirected output holds the same
// bytes as on every other platform, and a console shows them in its output
// code page (Shift-JIS on a Japanese system, where the banner's stars are
// 0x81 0x99).
//
// The words for people (the reasons on standard error, the help, the
// version, the report of a dry run) are in the console's output code page,
// as the system's own words are (win32/language.cc). Redirected, they go
// out as those bytes; to a console they go as UTF-16 through
// WriteConsoleW, which shows them whatever the console's font and mode
// make of bytes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "driver/console.h"
#include "driver/translate.h"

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

// Words for people: as UTF-16 through WriteConsoleW to a console, else as
// the bytes they are. Gives 0, or the error that stopped it.
DWORD writepeople(HANDLE h, std::string_view s) {
  if (!isconsole(h) || s.empty()) return writeall(h, s);
  UINT cp = ::GetConsoleOutputCP();
  if (cp == 0) cp = ::GetACP();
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

// The system's words for `code`, in the console's code page.
std::string words(DWORD code) {
  char* text = nullptr;
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out(text ? text : "", n);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(code) : out;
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

void writeconsole(std::string_view s) { writeall(output(), s); }  // errors: nowhere to report

bool writelines(std::string_view text, std::string& why) {
  const DWORD error = writepeople(output(), crlf(text));
  // A pipe whose reader has closed it: "broken", "being closed", or (under
  // Wine) "not connected".
  const bool gone =
      error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
  if (error != 0 && !gone) why = words(error);
  return error == 0;
}

bool outputisterminal() { return isconsole(output()); }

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
std::string platformhelp() { return {}; }

std::string documentationhelp() {
  return tr("Full documentation: README.txt (in Japanese: README-ja.txt)\n");
}

}  // namespace quornel
