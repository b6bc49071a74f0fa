// A program that sends quornel.exe a console Ctrl event part way through a
// run, for the end-to-end tests of the Windows build under Wine:
//   quornel_ctrlevent EVENT QUORNEL.EXE ARGS...
// makes a new console, starts QUORNEL.EXE with ARGS in the current
// directory on it (where its own output goes), waits until a work file
// (".quornel-*") stands in the directory and then sends EVENT: "break",
// Ctrl+Break to quornel's own process group (started with
// CREATE_NEW_PROCESS_GROUP), or "c", Ctrl+C to every process of the
// console, which this program shares with quornel and lets pass itself.
// It writes what it saw to standard output, one line each:
//   seen NAME         the work file it saw before it sent the event
//   sent              GenerateConsoleCtrlEvent succeeded
//   not sent: error N it failed, with GetLastError()
//   exit 0xHHHHHHHH   quornel's exit code
// Exit status 0 once quornel has ended after the event went out, 1 when
// quornel could not be started or the event not sent, 2 for a wrong
// command line, 3 when quornel was still running two minutes after the
// event (it is then ended).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The command line of argv[first..], each word quoted.
std::string commandline(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

// A work file's name in the current directory, or "" for none.
std::string workfile() {
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(".quornel-*", &found);
  if (h == INVALID_HANDLE_VALUE) return "";
  ::FindClose(h);
  return found.cFileName;
}

BOOL WINAPI ignore(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool breakevent = std::strcmp(argv[1], "break") == 0;
  if (!breakevent && std::strcmp(argv[1], "c") != 0) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  // A console shared with quornel alone (not the one this program may
  // have been given): an event goes only to processes of the sender's
  // console.
  ::FreeConsole();
  if (!::AllocConsole()) {
    std::printf("no console: error %lu\n", ::GetLastError());
    return 1;
  }
  const DWORD flags = breakevent ? CREATE_NEW_PROCESS_GROUP : 0;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = commandline(argc, argv, 2);
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &si, &pi)) {
    std::printf("not started: error %lu\n", ::GetLastError());
    return 1;
  }
  if (!breakevent) ::SetConsoleCtrlHandler(ignore, TRUE);  // its own, once quornel runs

  // A minute at the most for the work file; a run that ends first sees none.
  std::string seen;
  for (int waited = 0; waited < 60000; ++waited) {
    seen = workfile();
    if (!seen.empty() || ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    ::Sleep(1);
  }
  if (!seen.empty()) std::printf("seen %s\n", seen.c_str());
  const BOOL sent = ::GenerateConsoleCtrlEvent(breakevent ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                                               breakevent ? pi.dwProcessId : 0);
  if (sent) {
    std::printf("sent\n");
  } else {
    std::printf("not sent: error %lu\n", ::GetLastError());
  }
  int status = 0;
  if (::WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(pi.hProcess, 3);
    ::WaitForSingleObject(pi.hProcess, 10000);
    status = 3;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  std::printf("exit 0x%08lx\n", static_cast<unsigned long>(code));
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  if (status == 0 && !sent) status = 1;
  return status;
}
