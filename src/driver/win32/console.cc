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
  const DWORD error = writeall(output(), crlf(text));
  // A pipe whose reader has closed it: "broken", "being closed", or (under
  // Wine) "not connected".
  const bool gone =
      error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
  if (error != 0 && !gone) why = words(error);
  return error == 0;
}

bool outputisterminal() {
  DWORD mode;
  HANDLE h = output();
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void writeerror(std::string_view line) {
  writeall(::GetStdHandle(STD_ERROR_HANDLE), crlf(line) + "\r\n");
}

void writereason(std::string_view line) {
  std::string all = "quornel: ";
  all.append(line);
  all += "\r\n";
  writeall(::GetStdHandle(STD_ERROR_HANDLE), all);
}

}  // namespace quornel
