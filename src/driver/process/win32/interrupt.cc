// Interrupts on Windows. Ctrl+C, Ctrl+Break and the closing of the console
// reach a handler that the system runs on a thread of its own while the run
// goes on. The handler takes the lock that the replacement holds, removes
// the work file (through its handle while it is open: nobody else may open
// it then; by name once it is closed) and, keeping the lock so that the run
// stops at its next guarded step, ends the process with the status that
// Windows' default handler would give. After the replacement it lets the
// run end normally.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "driver/process/interrupt.h"

namespace quornel {

namespace {

enum : int { kNothing = 0, kStanding = 1, kSettled = 2 };

// STATUS_CONTROL_C_EXIT: how a Windows program that Ctrl+C, Ctrl+Break or
// the closing of its console ended exits.
constexpr UINT kInterruptedStatus = 0xC000013A;

SRWLOCK g_lock = SRWLOCK_INIT;  // usable before prepareprocess(), as in unit tests
int g_state = kNothing;
const char* g_path = nullptr;
Handle g_handle;  // the open work file, while it is open

void removework() {
  if (g_handle.valid()) {
    FILE_DISPOSITION_INFO gone{TRUE};
    if (::SetFileInformationByHandle(g_handle.native(), FileDispositionInfo, &gone, sizeof gone)) return;
  }
  // Closed, or closing right now on the run's thread: by name, a few times.
  for (int tried = 0; tried < 10 && g_path != nullptr; ++tried) {
    if (::DeleteFileA(g_path) || ::GetLastError() != ERROR_SHARING_VIOLATION) return;
    ::Sleep(20);
  }
}

BOOL WINAPI oninterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ::AcquireSRWLockExclusive(&g_lock);
  if (g_state == kSettled) {
    ::ReleaseSRWLockExclusive(&g_lock);
    return TRUE;  // replaced: the run ends by itself, and says so
  }
  if (g_state == kStanding) removework();
  // Ended here, with the status Windows' own handler gives: passed on to
  // that handler instead, the event ends the process with status 0 under
  // Wine, which the host would read as a drawing replaced. The lock stays
  // taken: no step of the run goes on meanwhile.
  ::TerminateProcess(::GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void prepareprocess() { ::SetConsoleCtrlHandler(oninterrupt, TRUE); }

void guardwork(const char* path, Handle handle) {
  ::AcquireSRWLockExclusive(&g_lock);
  g_path = path;
  g_handle = handle;
  g_state = kStanding;
  ::ReleaseSRWLockExclusive(&g_lock);
}

void unguardwork() {
  ::AcquireSRWLockExclusive(&g_lock);
  if (g_state == kStanding) g_state = kNothing;
  g_handle = Handle::none;
  ::ReleaseSRWLockExclusive(&g_lock);
}

bool settlework(bool (*replace)(void*), void* arg) {
  ::AcquireSRWLockExclusive(&g_lock);
  const bool done = replace(arg);
  g_state = done ? kSettled : kNothing;
  ::ReleaseSRWLockExclusive(&g_lock);
  return done;
}

}  // namespace quornel
